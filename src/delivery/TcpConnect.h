#pragma once

#include "delivery/SocketWait.h"
#include "platform/UniqueFd.h"

#include <string>
#include <sys/socket.h>

// The one way the delivery opens a TCP connection. The socket is non-blocking and sends
// at once (TCP_NODELAY): the protocols' small messages strictly alternate.

// Opens a TCP connection to host (a name, an IPv4 or an IPv6 address) on port, trying each
// address the name resolves to until one answers or the deadline passes. Throws Exception with
// the delivery's texts: "Socket Error # <code>" and the resolver's or the system's description.
UniqueFd ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline);

// Opens a TCP connection to one address, its port included, before the deadline. Answers an
// invalid socket when it cannot, with error set to the errno of the step that failed
// (ETIMEDOUT at the deadline).
UniqueFd ConnectTcpAddress(
    const sockaddr* address, socklen_t length, SocketClock::time_point deadline, int& error);
