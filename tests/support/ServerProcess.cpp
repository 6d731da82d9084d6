/*
 * Starts a server as a child process and decides when it is ready. Start forks and executes the
 * program, then polls until ListensAt finds the child's own listening socket and Greets reads its
 * 220. ListensAt joins two views of /proc: the socket table gives the inodes listening at an
 * address, and the process's descriptor links show whether it holds one of them. FreeLoopbackPort
 * finds the port beforehand, and Stop ends and reaps the child.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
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

// address:port as /proc/net/tcp or tcp6 writes a local address: each 32-bit word of the
// address as the processor holds it, then the port, in upper-case hexadecimal. Empty
// when address is no IPv4 or IPv6 address.
std::string KernelSocketText(const std::string& address, int port, bool& v6)
{
    in_addr v4Address {};
    in6_addr v6Address {};
    char text[48] = {};
    if (::inet_pton(AF_INET, address.c_str(), &v4Address) == 1) {
        std::uint32_t word = 0;
        std::memcpy(&word, &v4Address, sizeof word);
        std::snprintf(text, sizeof text, "%08X:%04X", word, static_cast<unsigned>(port));
        v6 = false;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6Address) == 1) {
        // Four words in the same way: on a little-endian machine ::1 port 2121 becomes
        // 00000000000000000000000001000000:0849.
        std::uint32_t words[4] = {};
        std::memcpy(words, &v6Address, sizeof words);
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
            static_cast<unsigned>(port));
        v6 = true;
    }
    return text;
}

// The inodes of the sockets that listen at the local address `local` (as KernelSocketText
// writes it), from /proc/net/tcp or tcp6.
std::set<std::string> ListeningInodes(const std::string& local, bool v6)
{
    constexpr const char* Listening = "0A";
    std::set<std::string> inodes;
    std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        // The queue pair and the timer pair each hold a colon but no space, so each reads as one
        // field and the inode is the tenth.
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout
            >> inode;
        if (address == local && state == Listening)
            inodes.insert(inode);
    }
    return inodes;
}
} // namespace

int FreeLoopbackPort(const std::string& address)
{
    sockaddr_storage bound {};
    socklen_t length = 0;
    // Port 0 lets the kernel choose at bind; getsockname then writes the chosen port back into
    // bound.
    if (!SocketAddress(address, 0, bound, length))
        throw std::runtime_error("not an address: " + address);
    const int probe = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool found = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&bound), length) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    // The probe must be closed for the server to bind the port. Another process can take it in
    // between, which is why StartOnFreePort tries again.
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
        // MSG_WAITALL gathers the three digits even if they arrive apart; a connection closed
        // earlier gives fewer and counts as no greeting. The fourth byte of reply stays zero and
        // ends the string.
        greeted = ::poll(&entry, 1, ms) > 0 && ::recv(fd, reply, 3, MSG_WAITALL) == 3
            && std::string(reply) == "220";
    }
    if (fd >= 0)
        ::close(fd);
    return greeted;
}

bool ListensAt(pid_t pid, const std::string& address, int port)
{
    bool v6 = false;
    const std::string local = KernelSocketText(address, port, v6);
    if (local.empty())
        return false;
    const std::set<std::string> inodes = ListeningInodes(local, v6);
    if (inodes.empty())
        return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    // The process is gone, or its descriptors may not be read.
    if (descriptors == nullptr)
        return false;
    bool owned = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[PATH_MAX] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so the size sets the length. Entries that are no links,
        // such as "." and "..", give -1 and an empty text. For "socket:[12345]", 14 characters,
        // the part from 8 with length 14 - 9 = 5 is "12345".
        const std::string text(target, size > 0 ? static_cast<std::size_t>(size) : 0);
        // A socket's link reads "socket:[inode]".
        if (text.starts_with("socket:[") && text.ends_with("]")
            && inodes.contains(text.substr(8, text.size() - 9))) {
            owned = true;
            break;
        }
    }
    ::closedir(descriptors);
    return owned;
}

std::string UnpackedFtpServers()
{
    // A variable that is set but empty counts as unset.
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
    // A second Start on the same object first ends the earlier child, so that its pid is not lost.
    Stop();
    // Built before the fork, because the child may not allocate memory. The pointers lead into
    // argv, which outlives the call.
    std::vector<const char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);

    // Closed in the child by its exec: until then the child holds this process's
    // descriptors, a listening socket of the test's own among them.
    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start " + argv.at(0) + ": no pipe");
    // Taken before the fork, for the child to compare with.
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) {
        ::close(exec[0]);
        ::close(exec[1]);
        throw std::runtime_error("cannot fork for " + argv.at(0));
    }
    if (pid == 0) {
        // Only async-signal-safe calls here. The server ends with this process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and must leave by itself.
        if (::getppid() != parent)
            ::_exit(1);
        // Truncated at each start, so after several attempts the file holds the output of the last
        // one.
        const int log = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(arguments[0], const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    ::close(exec[1]);
    // No byte is ever written: the read ends with 0 once the child's write end closes, by a
    // successful exec or by its exit. This process's own write end has to be closed before, or the
    // read would wait forever.
    char none = 0;
    while (::read(exec[0], &none, 1) < 0 && errno == EINTR) { }
    ::close(exec[0]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The child has ended, a failed exec included. waitpid has reaped it, so the pid is
        // forgotten at once: the system may give the number to another process, which Stop would
        // then signal.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        // Its own socket first: then the greeting can come from no one else.
        if (ListensAt(pid, address, port) && Greets(address, port, 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void ServerProcess::Stop()
{
    // Makes repeated calls harmless, and keeps -1 from kill, which would take it as every process
    // it may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
