#pragma once

#include "platform/SystemText.h"

#include <string>

// The texts of the delivery's errors that come from the system.


// "Socket Error # <errnum>", a line break, and the system's description.
std::string SocketErrorText(int errnum);

// The same form for a failed name resolution, with getaddrinfo's own code and text.
std::string ResolverErrorText(int resolverCode);

// "Cannot open file "<path>". <description>"
std::string CannotOpenFileText(const std::string& path, int errnum);

// The input/output error raised when the program's folder cannot be made current again:
// "File not found", "Invalid filename", "File access denied" or "I/O error <errnum>".
std::string InputOutputErrorText(int errnum);
