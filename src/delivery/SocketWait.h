#pragma once

#include <chrono>

// The one wait of the FTP client's sockets: every wait for the network ends
// at a deadline, so that a silent server never holds the program.
using SocketClock = std::chrono::steady_clock;

// The milliseconds left until the deadline, 0 once it has passed.
int RemainingMs(SocketClock::time_point deadline);

enum class SocketWait { Ready, Timeout, Error };

// Waits until fd is ready for the poll events or the deadline passes (an
// interrupted wait goes on); errno is set on Error.
SocketWait WaitFor(int fd, short events, SocketClock::time_point deadline);
