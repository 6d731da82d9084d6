#include "delivery/FtpClient.h"

#include "delivery/DeliveryErrors.h"
#include "platform/Exception.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* ReadTimeoutText = "Read Timeout";
constexpr const char* ClosedText = "Connection Closed Gracefully.";
constexpr const char* LineBreakInCommandText
    = "Commande FTP refusée : un paramètre contient un retour chariot, un saut de ligne ou un caractère nul.";

// Large enough that a 20 MB picture goes out in few system calls.
constexpr std::size_t FileChunkBytes = 256 * 1024;
// How long to wait for the server's reason when it broke the data connection off.
constexpr int BrokenTransferReplyMs = 2000;

bool HoldsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsOneOf(int code, std::initializer_list<int> accepted)
{
    return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

Clock::time_point After(int ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

enum class Wait { Ready, Timeout, Error };

// Waits until fd is ready for events or the deadline passes; errno is set on Error.
Wait WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0)
            return Wait::Ready;
        if (ready == 0)
            return Wait::Timeout;
        if (errno != EINTR)
            return Wait::Error;
    }
}

void SetNoDelay(int fd)
{
    // Commands and replies are small and strictly alternate; send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
} // namespace

FtpClient::~FtpClient()
{
    Disconnect();
}

void FtpClient::setPort(int port)
{
    if (port < 1 || port > 65535)
        throw Exception("FTP port out of range: " + std::to_string(port));
    port_ = port;
}

void FtpClient::Disconnect()
{
    control_.reset();
    received_.clear();
}

void FtpClient::fail(const std::string& text)
{
    Disconnect();
    throw Exception(text);
}

void FtpClient::Connect(const std::string& host, const std::string& user, const std::string& password)
{
    Disconnect();
    if (HoldsLineBreakOrNul(host) || HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password))
        fail(LineBreakInCommandText);
    openControlConnection(host);
    expect(readReply(), { 220 });
    const FtpReply login = command("USER " + user, { 230, 331 });
    if (login.code == 331)
        command("PASS " + password, { 230 });
    command("TYPE I", { 200 });
}

void FtpClient::ChangeDir(const std::string& folder)
{
    command("CWD " + folder, { 200, 250 });
}

void FtpClient::Put(const std::string& localPath, const std::string& remoteName)
{
    if (!Connected())
        fail("Not Connected.");
    if (HoldsLineBreakOrNul(remoteName))
        fail(LineBreakInCommandText);

    UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        fail(CannotOpenFileText(localPath, errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        fail(CannotOpenFileText(localPath, errno));
    if (S_ISDIR(status.st_mode))
        fail(CannotOpenFileText(localPath, EISDIR));

    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        fail(SocketErrorText(errno));
    sockaddr_in bound = localAddress_;
    bound.sin_port = 0; // the system chooses
    socklen_t boundLength = sizeof bound;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0
        || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        fail(SocketErrorText(errno));

    const std::uint32_t address = ntohl(bound.sin_addr.s_addr);
    const unsigned port = ntohs(bound.sin_port);
    command("PORT " + std::to_string((address >> 24) & 0xFF) + "," + std::to_string((address >> 16) & 0xFF)
            + "," + std::to_string((address >> 8) & 0xFF) + "," + std::to_string(address & 0xFF) + ","
            + std::to_string(port / 256) + "," + std::to_string(port % 256),
        { 200 });
    command("STOR " + remoteName, { 125, 150 });

    UniqueFd data = acceptDataConnection(listener.get());
    listener.reset();
    const int sendError = sendFile(file.get(), data.get(), localPath);
    // The end of the file is the end of the data connection.
    data.reset();

    if (sendError == ETIMEDOUT)
        fail(SocketErrorText(sendError));
    if (sendError != 0) {
        // A server that broke the data connection off usually says why at once.
        FtpReply reply;
        std::string ignored;
        if (tryReadReply(reply, After(std::min(timeouts_.replyMs, BrokenTransferReplyMs)), ignored)
            && !IsOneOf(reply.code, { 225, 226, 250 }))
            fail(reply.Text());
        fail(SocketErrorText(sendError));
    }
    // 426 and 450 here mean the file was not stored: a failure like any other refusal.
    expect(readReply(), { 225, 226, 250 });
}

void FtpClient::openControlConnection(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET; // PORT carries an IPv4 address only
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (resolved != 0)
        fail(ResolverErrorText(resolved));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    const auto deadline = After(timeouts_.connectMs);
    int lastError = ECONNREFUSED;
    for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
        UniqueFd socket(::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
            candidate->ai_protocol));
        if (!socket.valid()) {
            lastError = errno;
            continue;
        }
        if (::connect(socket.get(), candidate->ai_addr, candidate->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                continue;
            }
            const Wait wait = WaitFor(socket.get(), POLLOUT, deadline);
            if (wait == Wait::Timeout) {
                lastError = ETIMEDOUT;
                break;
            }
            if (wait == Wait::Error) {
                lastError = errno;
                continue;
            }
            int connectError = 0;
            socklen_t length = sizeof connectError;
            if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &connectError, &length) != 0)
                connectError = errno;
            if (connectError != 0) {
                lastError = connectError;
                continue;
            }
        }
        control_ = std::move(socket);
        break;
    }
    if (!control_.valid())
        fail(SocketErrorText(lastError));

    SetNoDelay(control_.get());
    socklen_t localLength = sizeof localAddress_;
    socklen_t serverLength = sizeof serverAddress_;
    if (::getsockname(control_.get(), reinterpret_cast<sockaddr*>(&localAddress_), &localLength) != 0
        || ::getpeername(control_.get(), reinterpret_cast<sockaddr*>(&serverAddress_), &serverLength) != 0)
        fail(SocketErrorText(errno));
}

void FtpClient::sendCommand(const std::string& line)
{
    if (!Connected())
        fail("Not Connected.");
    if (HoldsLineBreakOrNul(line))
        fail(LineBreakInCommandText);
    const std::string wire = line + "\r\n";
    const auto deadline = After(timeouts_.replyMs);
    std::size_t sent = 0;
    while (sent < wire.size()) {
        const ssize_t count = ::send(control_.get(), wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            fail(SocketErrorText(errno));
        const Wait wait = WaitFor(control_.get(), POLLOUT, deadline);
        if (wait == Wait::Timeout)
            fail(SocketErrorText(ETIMEDOUT));
        if (wait == Wait::Error)
            fail(SocketErrorText(errno));
    }
}

FtpReply FtpClient::command(const std::string& line, std::initializer_list<int> accepted)
{
    sendCommand(line);
    FtpReply reply = readReply();
    expect(reply, accepted);
    return reply;
}

void FtpClient::expect(const FtpReply& reply, std::initializer_list<int> accepted)
{
    if (!IsOneOf(reply.code, accepted))
        fail(reply.Text());
}

FtpReply FtpClient::readReply()
{
    FtpReply reply;
    std::string errorText;
    if (!tryReadReply(reply, After(timeouts_.replyMs), errorText))
        fail(errorText);
    return reply;
}

bool FtpClient::tryReadReply(FtpReply& reply, Clock::time_point deadline, std::string& errorText)
{
    reply = FtpReply {};
    std::string line;
    for (;;) {
        const ReadStatus status = tryReadLine(line, deadline);
        switch (status) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Timeout:
            errorText = ReadTimeoutText;
            return false;
        case ReadStatus::Closed:
            errorText = ClosedText;
            return false;
        case ReadStatus::SocketError:
            errorText = SocketErrorText(lastErrno_);
            return false;
        case ReadStatus::TooLong:
            // line holds the start of the overlong line: report what came, cut there.
            if (reply.lines.empty())
                reply.code = ParseReplyCode(line);
            reply.lines.push_back(line);
            errorText = reply.Text();
            return false;
        }

        if (reply.lines.empty()) {
            reply.code = ParseReplyCode(line);
            reply.lines.push_back(line);
            const bool continues = reply.code != 0 && line.size() > 3 && line[3] == '-';
            if (!continues)
                return true;
        } else {
            reply.lines.push_back(line);
            const bool last = ParseReplyCode(line) == reply.code && (line.size() == 3 || line[3] == ' ');
            if (last)
                return true;
        }
        if (reply.lines.size() >= MaxReplyLines) {
            errorText = reply.Text();
            return false;
        }
    }
}

FtpClient::ReadStatus FtpClient::tryReadLine(std::string& line, Clock::time_point deadline)
{
    for (;;) {
        const std::size_t end = received_.find('\n');
        const std::size_t available = end == std::string::npos ? received_.size() : end;
        // One byte more for a CR before the LF.
        if (available > MaxReplyLineBytes + 1) {
            line = received_.substr(0, MaxReplyLineBytes);
            return ReadStatus::TooLong;
        }
        if (end != std::string::npos) {
            line.assign(received_, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            received_.erase(0, end + 1);
            return ReadStatus::Ok;
        }

        const Wait wait = WaitFor(control_.get(), POLLIN, deadline);
        if (wait == Wait::Timeout)
            return ReadStatus::Timeout;
        if (wait == Wait::Error) {
            lastErrno_ = errno;
            return ReadStatus::SocketError;
        }
        char chunk[4096];
        const ssize_t count = ::recv(control_.get(), chunk, sizeof chunk, 0);
        if (count > 0) {
            received_.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return ReadStatus::Closed;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lastErrno_ = errno;
            return ReadStatus::SocketError;
        }
    }
}

UniqueFd FtpClient::acceptDataConnection(int listener)
{
    const auto deadline = After(timeouts_.dataConnectionMs);
    for (;;) {
        const Wait wait = WaitFor(listener, POLLIN, deadline);
        if (wait == Wait::Timeout)
            fail(ReadTimeoutText);
        if (wait == Wait::Error)
            fail(SocketErrorText(errno));
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        UniqueFd data(
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!data.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            fail(SocketErrorText(errno));
        }
        // Whoever reaches the port first would get the picture: only the server may.
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == serverAddress_.sin_addr.s_addr) {
            SetNoDelay(data.get());
            return data;
        }
    }
}

int FtpClient::sendFile(int file, int data, const std::string& localPath)
{
    std::vector<char> buffer(FileChunkBytes);
    for (;;) {
        const ssize_t length = ::read(file, buffer.data(), buffer.size());
        if (length == 0)
            return 0;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            fail(CannotOpenFileText(localPath, errno));
        }
        std::size_t sent = 0;
        auto stallDeadline = After(timeouts_.dataStallMs);
        while (sent < static_cast<std::size_t>(length)) {
            const ssize_t count
                = ::send(data, buffer.data() + sent, static_cast<std::size_t>(length) - sent, MSG_NOSIGNAL);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
                stallDeadline = After(timeouts_.dataStallMs);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return errno;
            const Wait wait = WaitFor(data, POLLOUT, stallDeadline);
            if (wait == Wait::Timeout)
                return ETIMEDOUT;
            if (wait == Wait::Error)
                return errno;
        }
    }
}
