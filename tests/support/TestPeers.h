#pragma once

#include "PnmFile.h"

#include <QString>

// The peers of the run tests beside the FTP server (PyFtpServer.h): a port
// that nothing listens on, and djpeg.

// A free loopback port on which nothing listens (for a server that is down).
int UnusedLoopbackPort();

// Decodes the JPEG file with djpeg into a colour picture; fails the current
// test (and answers an empty picture) when djpeg refuses it or gives another.
PnmPicture DecodeWithDjpeg(const QString& path);
