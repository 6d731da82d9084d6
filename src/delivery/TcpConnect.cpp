/*
 * Opens TCP connections with non-blocking sockets, so that the wait for an answer ends at the
 * caller's deadline and not at the system's. ConnectTcp resolves the host and hands its addresses
 * in turn to ConnectTcpAddress, which reports failure by errno; only ConnectTcp turns errors into
 * exceptions.
 */
#include "delivery/TcpConnect.h"

#include "delivery/DeliveryErrors.h"
#include "platform/Exception.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace {
struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Connects the non-blocking socket to address before the deadline: 0 or the errno.
int ConnectBefore(int socket, const sockaddr* address, socklen_t length, SocketClock::time_point deadline)
{
    if (::connect(socket, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    // The socket becomes writable when the attempt ends, whether it succeeded or failed.
    const SocketWait wait = WaitFor(socket, POLLOUT, deadline);
    if (wait == SocketWait::Timeout)
        return ETIMEDOUT;
    if (wait == SocketWait::Error)
        return errno;
    // SO_ERROR tells which: 0 when connected, otherwise the attempt's errno, such as ECONNREFUSED.
    int connectError = 0;
    socklen_t size = sizeof connectError;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &connectError, &size) != 0)
        return errno;
    return connectError;
}
} // namespace

UniqueFd ConnectTcpAddress(
    const sockaddr* address, socklen_t length, SocketClock::time_point deadline, int& error)
{
    UniqueFd socket(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) {
        error = errno;
        return socket;
    }
    error = ConnectBefore(socket.get(), address, length, deadline);
    if (error != 0)
        return UniqueFd();
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

UniqueFd ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline)
{
    addrinfo hints {};
    // IPv4 and IPv6 alike, and no AI_ADDRCONFIG: it would drop the loopback addresses of a
    // machine without other addresses of that family.
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type, and each would
    // be tried.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // The resolver's codes are not errno values, hence their own text function.
    if (resolved != 0)
        throw Exception(ResolverErrorText(resolved));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    // Each attempt overwrites this, so the exception tells why the last address tried failed; the
    // initial value counts only if none was tried.
    int lastError = ECONNREFUSED;
    for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
        UniqueFd socket = ConnectTcpAddress(candidate->ai_addr, candidate->ai_addrlen, deadline, lastError);
        if (socket.valid())
            return socket;
        // The deadline is for all the addresses together.
        if (lastError == ETIMEDOUT)
            break;
    }
    throw Exception(SocketErrorText(lastError));
}
