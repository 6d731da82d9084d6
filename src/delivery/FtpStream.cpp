#include "delivery/FtpStream.h"

#include "delivery/DeliveryErrors.h"
#include "delivery/SocketWait.h"
#include "delivery/TlsConnection.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace {
using Clock = FtpStream::Clock;
using Step = TlsConnection::Step;

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// sendfile(2) has no MSG_NOSIGNAL: a server that closed the connection would end the
// program with SIGPIPE. The signal is blocked in this thread while the guard lives, and
// one raised meanwhile is taken before it is unblocked; the process's disposition of
// SIGPIPE is left alone.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        ::sigemptyset(&pipe);
        ::sigaddset(&pipe, SIGPIPE);
        blocked = ::pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0 && !::sigismember(&previous, SIGPIPE);
    }
    ~SigpipeBlocked()
    {
        if (!blocked)
            return;
        const int savedErrno = errno;
        const timespec now {};
        while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) { }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = savedErrno;
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t pipe {};
    sigset_t previous {};
    bool blocked = false;
};

short EventsFor(Step step)
{
    return step == Step::WantWrite ? POLLOUT : POLLIN;
}
} // namespace

FtpStream::FtpStream() = default;

FtpStream::FtpStream(UniqueFd socket)
    : socketFd(std::move(socket))
{
}

FtpStream::~FtpStream()
{
    Close();
}

FtpStream::FtpStream(FtpStream&& other) noexcept = default;

FtpStream& FtpStream::operator=(FtpStream&& other) noexcept
{
    if (this != &other) {
        Close();
        socketFd = std::move(other.socketFd);
        tls = std::move(other.tls);
        errorNumber = other.errorNumber;
        errorText = std::move(other.errorText);
    }
    return *this;
}

FtpStream::Status FtpStream::Fail(int errnum)
{
    errorNumber = errnum;
    errorText = SocketErrorText(errnum);
    return Status::Failed;
}

FtpStream::Status FtpStream::FailFromTls()
{
    errorNumber = tls->ErrorNumber();
    errorText = tls->ErrorText();
    return Status::Failed;
}

template <class Attempt>
FtpStream::Status FtpStream::UntilTlsDone(Attempt attempt, Clock::time_point deadline)
{
    for (;;) {
        const Step step = attempt();
        if (step == Step::Done)
            return Status::Ok;
        if (step == Step::Closed)
            return Status::Closed;
        if (step == Step::Failed)
            return FailFromTls();
        const SocketWait wait = WaitFor(socketFd.get(), EventsFor(step), deadline);
        if (wait == SocketWait::Timeout)
            return Status::Timeout;
        if (wait == SocketWait::Error)
            return Fail(errno);
    }
}

FtpStream::Status FtpStream::StartTls(const TlsContext& context, const std::string& serverName,
    TlsSessionPool& sessions, Clock::time_point deadline)
{
    tls = std::make_unique<TlsConnection>(context, socketFd.get(), serverName, sessions);
    return UntilTlsDone([this] { return tls->Handshake(); }, deadline);
}

FtpStream::Status FtpStream::SendAll(const char* data, std::size_t size, int stallMs)
{
    auto stallDeadline = Clock::now() + std::chrono::milliseconds(stallMs);
    std::size_t sent = 0;
    while (sent < size) {
        short waitFor = POLLOUT;
        if (tls) {
            std::size_t written = 0;
            const Step step = tls->Write(data + sent, size - sent, written);
            if (step == Step::Done) {
                sent += written;
                stallDeadline = Clock::now() + std::chrono::milliseconds(stallMs);
                continue;
            }
            if (step == Step::Closed)
                return Fail(EPIPE);
            if (step == Step::Failed)
                return FailFromTls();
            waitFor = EventsFor(step);
        } else {
            const ssize_t count = ::send(socketFd.get(), data + sent, size - sent, MSG_NOSIGNAL);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
                stallDeadline = Clock::now() + std::chrono::milliseconds(stallMs);
                continue;
            }
            if (!WouldBlock(errno))
                return Fail(errno);
        }
        const SocketWait wait = WaitFor(socketFd.get(), waitFor, stallDeadline);
        if (wait == SocketWait::Timeout)
            return Fail(ETIMEDOUT);
        if (wait == SocketWait::Error)
            return Fail(errno);
    }
    return Status::Ok;
}

FtpStream::Status FtpStream::SendFile(int file, int stallMs, bool& unsupported)
{
    unsupported = false;
    const SigpipeBlocked noSigpipe;
    auto stallDeadline = Clock::now() + std::chrono::milliseconds(stallMs);
    off_t offset = 0;
    for (;;) {
        // The kernel moves the pages from the page cache to the socket: no copy through
        // our memory, and as much per call as the socket's buffer takes.
        const ssize_t count = ::sendfile(socketFd.get(), file, &offset, SendFileChunkBytes);
        if (count > 0) {
            stallDeadline = Clock::now() + std::chrono::milliseconds(stallMs);
            continue;
        }
        if (count == 0)
            return Status::Ok;
        if ((errno == EINVAL || errno == ENOSYS) && offset == 0) {
            unsupported = true;
            return Status::Failed;
        }
        if (!WouldBlock(errno))
            return Fail(errno);
        const SocketWait wait = WaitFor(socketFd.get(), POLLOUT, stallDeadline);
        if (wait == SocketWait::Timeout)
            return Fail(ETIMEDOUT);
        if (wait == SocketWait::Error)
            return Fail(errno);
    }
}

FtpStream::Status FtpStream::ReceiveSome(std::string& into, Clock::time_point deadline)
{
    char chunk[4096];
    for (;;) {
        short waitFor = POLLIN;
        if (tls) {
            // Bytes may wait inside the TLS session, unseen by poll: read first.
            std::size_t count = 0;
            const Step step = tls->Read(chunk, sizeof chunk, count);
            if (step == Step::Done) {
                into.append(chunk, count);
                return Status::Ok;
            }
            if (step == Step::Closed)
                return Status::Closed;
            if (step == Step::Failed)
                return FailFromTls();
            waitFor = EventsFor(step);
        } else {
            const ssize_t count = ::recv(socketFd.get(), chunk, sizeof chunk, 0);
            if (count > 0) {
                into.append(chunk, static_cast<std::size_t>(count));
                return Status::Ok;
            }
            if (count == 0)
                return Status::Closed;
            if (!WouldBlock(errno))
                return Fail(errno);
        }
        const SocketWait wait = WaitFor(socketFd.get(), waitFor, deadline);
        if (wait == SocketWait::Timeout)
            return Status::Timeout;
        if (wait == SocketWait::Error)
            return Fail(errno);
    }
}

void FtpStream::Close()
{
    if (!socketFd.valid()) {
        tls.reset();
        return;
    }
    if (tls)
        tls->Shutdown();
    tls.reset();
    // Unread bytes (a TLS 1.3 server sends its session tickets unasked) would turn the
    // close into a reset, which may cost the server the end of what we sent.
    // A bounded amount, so that a server sending without end cannot hold the close.
    char chunk[4096];
    for (int i = 0; i < 16 && ::recv(socketFd.get(), chunk, sizeof chunk, MSG_DONTWAIT) > 0; ++i) { }
    socketFd.reset();
}

FtpStream::Status FtpStream::EndTls(Clock::time_point deadline)
{
    if (const Status shut = UntilTlsDone([this] { return tls->Shutdown(); }, deadline); shut != Status::Ok)
        return shut;
    // Our side is done. What the server sends until it closes its own goes through TLS,
    // so that the sessions it gave on this connection reach the pool: the next data
    // connection may need a fresh one. Nothing else it sends matters any more.
    if (::shutdown(socketFd.get(), SHUT_WR) != 0)
        return Status::Ok;
    char chunk[4096];
    for (;;) {
        std::size_t count = 0;
        const Step step = tls->Read(chunk, sizeof chunk, count);
        if (step == Step::Done)
            continue;
        if (step != Step::WantRead || WaitFor(socketFd.get(), POLLIN, deadline) != SocketWait::Ready)
            return Status::Ok;
    }
}
