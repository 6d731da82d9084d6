#pragma once

#include "delivery/FtpClient.h"
#include "delivery/FtpDestination.h"

#include <functional>
#include <string>
#include <vector>

// Told the server's name (destination.server) when passive mode has just been taken for
// it: once per server until FtpClient::ForgetPassiveServers.
using PassiveModeTaken = std::function<void(const std::string& server)>;

// Uploads baseFolder + name for each name, in order, into destination.folder on
// destination.server, in one connection of ftp, each under its own name. The
// connection is closed on return, whether every file was stored or not. Throws
// Exception with the text of what failed; files stored before the failure stay on
// the server. A setting holding a carriage return, a line feed or a NUL byte, and with
// tls a fingerprint that is not 64 hexadecimal digits, is refused before anything is
// sent.
//
// destination.server is the "Serveur" setting as typed: "host", "host:port", "[v6addr]"
// or "[v6addr]:port" (FtpClient::Connect); without a port, ftp's Port().
//
// Under TLS, when the server gave TLS 1.3 sessions and each was used by a data
// connection (FtpClient::TlsSessionsUsedUp), the next file goes on a new connection.
//
// Data connections are passive with destination.passive or when ftp remembers the
// server; otherwise active, and when active mode fails in a way passive mode may mend
// (ActiveModeRefused), that file is tried once more in passive mode on a new
// connection. When that works, ftp remembers the server, the remaining files go in
// passive mode, and onPassiveTaken is told. When it fails too, the error is the one of
// active mode.
void SendByFtp(FtpClient& ftp, const FtpDestination& destination, const std::string& baseFolder,
    const std::vector<std::string>& names, const PassiveModeTaken& onPassiveTaken = {});
