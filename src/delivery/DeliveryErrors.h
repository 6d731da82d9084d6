#pragma once

#include "platform/SystemText.h"

#include <string>

// The texts of the delivery's errors, for FTP and SFTP alike.

// A server that did not answer, or open the data connection, in time.
inline constexpr const char* ReadTimeoutText = "Read Timeout";
// A server that closed the connection.
inline constexpr const char* ClosedText = "Connection Closed Gracefully.";

// "Socket Error # <errnum>", a line break, and the system's description.
std::string SocketErrorText(int errnum);

// The same form for a failed name resolution, with getaddrinfo's own code and text.
std::string ResolverErrorText(int resolverCode);

// "Cannot open file "<path>". <description>"
std::string CannotOpenFileText(const std::string& path, int errnum);

// The input/output error raised when the program's folder cannot be made current again:
// "File not found", "Invalid filename", "File access denied" or "I/O error <errnum>".
std::string InputOutputErrorText(int errnum);
