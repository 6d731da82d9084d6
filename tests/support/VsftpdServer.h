#pragma once

#include "ScratchFolder.h"
#include "ServerProcess.h"

#include <string>

// How a VsftpdServer is set up; the defaults give anonymous uploads in the clear on
// 127.0.0.1 at a free port, any password accepted. Every member has an initializer, so
// that a caller names only the ones it sets.
struct VsftpdOptions {
    // Both given: explicit TLS is required for the login and for every data connection.
    std::string certificate = {};
    std::string key = {};
    std::string address = "127.0.0.1"; // a loopback address
    int port = 0; // 0: a free one
    // Not empty: the one password an anonymous login may give, so that a test can tell
    // that the client sent the password it was meant to.
    std::string password = {};
};

// A real vsftpd, started through tests/testdata/delivery/vsftpd-run.sh (which says
// why its set-up works), serving anonymous uploads into Uploads(). vsftpd needs root,
// as CI has: without it, or without the package, the constructor throws and the test
// fails. The destructor stops it; so does the end of this process, however it ends.
class VsftpdServer {
public:
    explicit VsftpdServer(const VsftpdOptions& options = {});

    int Port() const { return port; }
    // The folder that anonymous uploads into "pub" land in, ending with "/".
    std::string Uploads() const { return folder.File("server/home/pub/"); }

private:
    ScratchFolder folder;
    ServerProcess process;
    int port = 0;
};
