#pragma once

#include <string>

// Where SendByFtp delivers: the FTP settings, read by the caller at the moment of the
// delivery and used as they stand (UTF-8).
struct FtpDestination {
    std::string server; // host name or address
    std::string user;
    std::string password;
    std::string folder; // sent with CWD unchanged, also when empty
    bool passive = false; // "Passif": passive mode from the start
    bool tls = false; // "TLS": explicit TLS on the control and data connections
    // "Empreinte": the SHA-256 fingerprint the server's certificate must have, 64
    // hexadecimal digits, run together or in pairs separated by colons. Empty: the
    // certificate must be trusted by the system's authorities for the server's name.
    // Read only with tls.
    std::string fingerprint = {}; // an initializer, so that the four-text brace form stays whole
};
