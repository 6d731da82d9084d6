#include "VsftpdServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int StartMs = 10000;
constexpr int Attempts = 3; // another free port when one was taken meanwhile

int FreeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    if (!bound)
        throw std::runtime_error("vsftpd: no free port on loopback");
    return ntohs(address.sin_port);
}

// Whether a server at host:port greets with 220 within ms.
bool Greets(const std::string& host, int port, int ms)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool greeted = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry { fd, POLLIN, 0 };
        char reply[4] = {};
        greeted = ::poll(&entry, 1, ms) > 0 && ::recv(fd, reply, 3, MSG_WAITALL) == 3
            && std::string(reply) == "220";
    }
    ::close(fd);
    return greeted;
}
} // namespace

VsftpdServer::VsftpdServer(const VsftpdOptions& options)
{
    if (::geteuid() != 0)
        throw std::runtime_error("vsftpd must be started as root (CI runs as root)");
    if (::access("/usr/sbin/vsftpd", X_OK) != 0 || ::getpwnam("ftp") == nullptr)
        throw std::runtime_error("vsftpd is not installed (scripts/setup.sh installs it)");
    // vsftpd's sessions run as "ftp" inside the folder: it must be able to walk into it.
    ::chmod(folder.Path().c_str(), 0755);
    // A port of the system's choice may be taken meanwhile: then another one.
    const int attempts = options.port == 0 ? Attempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (Start(options))
            return;
    throw std::runtime_error("vsftpd did not start; see " + folder.File("output.txt"));
}

VsftpdServer::~VsftpdServer()
{
    Stop();
}

bool VsftpdServer::Start(const VsftpdOptions& options)
{
    port = options.port != 0 ? options.port : FreeLoopbackPort();
    const std::string script = TORVELLE_TESTDATA "/delivery/vsftpd-run.sh";
    const std::string serverFolder = folder.File("server");
    const std::string output = folder.File("output.txt");
    const std::string portText = std::to_string(port);
    std::vector<const char*> argv = { "/bin/bash", script.c_str(), serverFolder.c_str(), portText.c_str(),
        "--address", options.address.c_str() };
    if (!options.certificate.empty())
        argv.insert(argv.end(), { "--tls", options.certificate.c_str(), options.key.c_str() });
    if (!options.password.empty())
        argv.insert(argv.end(), { "--password", options.password.c_str() });
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("vsftpd: cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls here. The server ends with this process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        if (Greets(options.address, port, 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void VsftpdServer::Stop()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
