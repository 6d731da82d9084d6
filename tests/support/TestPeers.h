#pragma once

#include "PnmFile.h"

#include <QString>

// The peers of the run tests beside the FTP server (PyFtpServer.h): a port
// that nothing listens on, and djpeg.

// A port of 127.0.0.1 that refuses connections for the rest of this process (for a server
// that is down): a ClosedPort (ClosedPort.h) held until the process ends, so that no other
// test's server can come to answer there. A server of the test's own that sets
// SO_REUSEADDR, as pyftpdlib does, may listen on it meanwhile.
int UnusedLoopbackPort();

// Decodes the JPEG file with djpeg into a colour picture; fails the current
// test (and answers an empty picture) when djpeg refuses it or gives another.
PnmPicture DecodeWithDjpeg(const QString& path);
