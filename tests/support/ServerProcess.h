#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

// What the launchers of the real FTP servers run as root (VsftpdServer, ProftpdServer,
// PureFtpdServer) share: a free port, the wait for the greeting of the server's own
// listening socket, the child process; and, with PyFtpServer, the look at that socket.

// A port on which nothing listens now, at a loopback address ("127.0.0.1", "::1").
// Throws std::runtime_error when none can be had.
int FreeLoopbackPort(const std::string& address);

// Whether a server at address:port (IPv4 or IPv6) greets with 220 within ms.
bool Greets(const std::string& address, int port, int ms);

// Whether the process pid itself holds the socket listening at address:port (IPv4 or
// IPv6, the address as the server was told it): one of its descriptors is the socket
// that /proc/net/tcp or tcp6 lists there in the listening state. A test's server counts
// as started by this, never by whatever answers at its port: ctest runs the tests in
// parallel, and another test's server may hold a port this one could not take.
bool ListensAt(pid_t pid, const std::string& address, int port);

// The folder that scripts/setup.sh unpacks Debian's ProFTPD and Pure-FTPd packages into
// (they conflict with vsftpd's, so they are not installed): TORVELLE_FTP_SERVERS when
// set, else the one setup.sh uses.
std::string UnpackedFtpServers();

// A server program run by a script, its output into a file, stopped (SIGTERM, then
// waited for) by Stop or the destructor, and by the end of this process however it ends.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs argv (argv[0] a full path, a program that listens in the process it is started
    // in) with its output into outputPath and waits until that process listens at
    // address:port (ListensAt) and greets there; false when it ended or did not within
    // 10 s (it is stopped then).
    bool Start(const std::vector<std::string>& argv, const std::string& outputPath,
        const std::string& address, int port);
    void Stop();

private:
    pid_t pid = -1;
};

// Starts a server on a free port, or on the one given: start(port) answers whether it
// greets there. A free port may be taken meanwhile by another test: then another one,
// three times. Answers the port; throws std::runtime_error naming what when it did not
// start, with the file that says why.
template <class Start>
int StartOnFreePort(
    const std::string& what, const std::string& address, int port, const std::string& log, Start start)
{
    const int attempts = port == 0 ? 3 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int chosen = port != 0 ? port : FreeLoopbackPort(address);
        if (start(chosen))
            return chosen;
    }
    throw std::runtime_error(what + " did not start; see " + log);
}
