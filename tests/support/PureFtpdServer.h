#pragma once

#include "ScratchFolder.h"
#include "ServerProcess.h"

#include <string>

// How a PureFtpdServer is set up; the defaults give one user in the clear on 127.0.0.1
// at a free port. Every member has an initializer, so that a caller names only the
// ones it sets.
struct PureFtpdOptions {
    // Both given: TLS required for the login and for every data connection.
    std::string certificate = {};
    std::string key = {};
    std::string address = "127.0.0.1"; // a loopback address, IPv4 or IPv6
    int port = 0; // 0: a free one
};

// A real Pure-FTPd 1.0.50, Debian's, unpacked by scripts/setup.sh into
// UnpackedFtpServers() and started through tests/testdata/delivery/pureftpd-run.sh
// (which says why its set-up works): one user, User() with Password(), whose uploads
// land in Uploads(). It needs root, as CI has: without it, or without the unpacked
// package, the constructor throws and the test fails. The destructor stops it; so
// does the end of this process.
class PureFtpdServer {
public:
    explicit PureFtpdServer(const PureFtpdOptions& options = {});

    int Port() const { return port; }
    static std::string User() { return "camera"; }
    static std::string Password() { return "s3cret"; }
    // The user's folder, where its uploads land, ending with "/".
    std::string Uploads() const { return folder.File("server/home/"); }

private:
    ScratchFolder folder;
    ServerProcess process;
    int port = 0;
};
