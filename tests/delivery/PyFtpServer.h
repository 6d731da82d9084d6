#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A real FTP server (pyftpdlib, run by /usr/bin/python3) on 127.0.0.1, serving
// homeFolder to one user; options as the script takes them ("--refuse-port"). The
// constructor returns once the server listens; the destructor stops it.
class PyFtpServer {
public:
    PyFtpServer(const std::string& scriptPath, const std::string& homeFolder, const std::string& user,
        const std::string& password, const std::vector<std::string>& options = {});
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdinOfServer_ = -1;
    int port_ = 0;
};
