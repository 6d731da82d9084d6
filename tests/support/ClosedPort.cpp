#include "ClosedPort.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

ClosedPort::ClosedPort(const std::string& address, int wanted)
{
    sockaddr_storage bound {};
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(bound);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(bound);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(wanted));
        length = sizeof v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(wanted));
        length = sizeof v6;
    } else {
        throw std::runtime_error("not an address: " + address);
    }
    fd = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a server of the test's own that sets it too listen on the port;
    // a bind of port 0 never picks a port that a socket holds, whatever its options.
    const int on = 1;
    const bool held = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
        && ::bind(fd, reinterpret_cast<sockaddr*>(&bound), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (!held) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no port of our own at " + address);
    }
    port = bound.ss_family == AF_INET6 ? ntohs(v6.sin6_port) : ntohs(v4.sin_port);
}

ClosedPort::~ClosedPort()
{
    ::close(fd);
}
