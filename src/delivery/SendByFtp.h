#pragma once

#include "delivery/FtpClient.h"
#include "delivery/FtpDestination.h"

#include <string>
#include <vector>

// Uploads baseFolder + name for each name, in order, into destination.folder on
// destination.server, in one connection of ftp, each under its own name. The
// connection is closed on return, whether every file was stored or not. Throws
// Exception with the text of what failed; files stored before the failure stay on
// the server. A setting holding a carriage return, a line feed or a NUL byte is
// refused before anything is sent.
void SendByFtp(FtpClient& ftp, const FtpDestination& destination, const std::string& baseFolder,
    const std::vector<std::string>& names);
