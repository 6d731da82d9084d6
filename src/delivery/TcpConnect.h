#pragma once

#include "delivery/SocketWait.h"
#include "platform/UniqueFd.h"

#include <string>

// Opens a TCP connection to host (a name, an IPv4 or an IPv6 address) on port, trying each
// address the name resolves to until one answers or the deadline passes. The socket is
// non-blocking and sends at once (TCP_NODELAY). Throws Exception with the delivery's texts:
// "Socket Error # <code>" and the resolver's or the system's description.
UniqueFd ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline);
