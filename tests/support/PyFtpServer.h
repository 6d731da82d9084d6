#pragma once

#include "ScratchFolder.h"

#include <optional>
#include <string>
#include <sys/types.h>

// How a PyFtpServer is set up; the defaults give one user, "camera" with "s3cret", in the
// clear on 127.0.0.1 at a free port, serving a folder of the server's own. Every member
// has an initializer, so that a caller names only the ones it sets.
struct PyFtpOptions {
    // Whether the server takes active mode, or refuses PORT and EPRT ("500 Illegal PORT
    // command.") as a server does that sees the client behind a router.
    enum class ActiveMode { Accepted, Refused };

    std::string address = "127.0.0.1"; // a loopback address
    int port = 0; // 0: a free one
    std::string user = "camera";
    std::string password = "s3cret";
    // The folder served as "/", ending with "/"; empty: a scratch folder of the server's own,
    // removed with it.
    std::string root = {};
    ActiveMode activeMode = ActiveMode::Accepted;
    // Passive mode behind a relay, as behind a router forwarding a port: the server takes
    // the data connections at passivePort (a port of the test's own, such as a
    // ClosedPort's) and announces announcedPassivePort in its EPSV and PASV replies, where
    // a relay (TcpRelay) listens and passes them on. 0: the server's own passive ports.
    int passivePort = 0;
    int announcedPassivePort = 0;
};

// A real FTP server, pyftpdlib run by /usr/bin/python3 from tests/testdata/delivery/ftpserver.py,
// serving Root() to one user. The constructor returns once the server listens, its own
// process holding the listening socket (ListensAt); it throws std::runtime_error when the
// server does not (python3-pyftpdlib missing, the port taken), so that the test fails. The destructor stops
// it; so does the end of this process, however it ends.
class PyFtpServer {
public:
    explicit PyFtpServer(const PyFtpOptions& options = {});
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    int Port() const { return port; }
    // The folder served as "/", ending with "/".
    const std::string& Root() const { return root; }
    const std::string& User() const { return user; }
    const std::string& Password() const { return password; }

private:
    void Stop();

    std::optional<ScratchFolder> ownRoot;
    std::string root;
    std::string user;
    std::string password;
    pid_t pid = -1;
    int stdinOfServer = -1; // the server ends when this pipe closes
    int port = 0;
};
