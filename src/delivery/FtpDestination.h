#pragma once

#include <string>

// Where SendByFtp delivers: the FTP dialog's fields, read by the caller at the moment
// of the delivery and used as they stand (UTF-8).
struct FtpDestination {
    std::string server; // host name or address
    std::string user;
    std::string password;
    std::string folder; // sent with CWD unchanged, also when empty
};
