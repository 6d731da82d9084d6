#include "ServerProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int StartMs = 10000;

// The socket address of address:port, IPv4 or IPv6; false when address is neither.
bool SocketAddress(const std::string& address, int port, sockaddr_storage& into, socklen_t& length)
{
    into = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(into);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(into);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v4;
        return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v6;
        return true;
    }
    return false;
}
} // namespace

int FreeLoopbackPort(const std::string& address)
{
    sockaddr_storage bound {};
    socklen_t length = 0;
    if (!SocketAddress(address, 0, bound, length))
        throw std::runtime_error("not an address: " + address);
    const int probe = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool found = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&bound), length) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!found)
        throw std::runtime_error("no free port at " + address);
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool Greets(const std::string& address, int port, int ms)
{
    sockaddr_storage server {};
    socklen_t length = 0;
    if (!SocketAddress(address, port, server, length))
        return false;
    const int fd = ::socket(server.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool greeted = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&server), length) == 0) {
        pollfd entry { fd, POLLIN, 0 };
        char reply[4] = {};
        greeted = ::poll(&entry, 1, ms) > 0 && ::recv(fd, reply, 3, MSG_WAITALL) == 3
            && std::string(reply) == "220";
    }
    if (fd >= 0)
        ::close(fd);
    return greeted;
}

std::string UnpackedFtpServers()
{
    const char* chosen = std::getenv("TORVELLE_FTP_SERVERS");
    return chosen != nullptr && *chosen != '\0' ? chosen : "/var/cache/torvelle/ftp-servers";
}

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(
    const std::vector<std::string>& argv, const std::string& outputPath, const std::string& address, int port)
{
    Stop();
    std::vector<const char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork for " + argv.at(0));
    if (pid == 0) {
        // Only async-signal-safe calls here. The server ends with this process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int log = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(arguments[0], const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        if (Greets(address, port, 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void ServerProcess::Stop()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
