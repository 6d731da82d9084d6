#pragma once

#include "ScratchFolder.h"
#include "ServerProcess.h"

#include <cstddef>
#include <string>

// How a ProftpdServer is set up; the defaults give one user in the clear on 127.0.0.1
// at a free port. Every member has an initializer, so that a caller names only the
// ones it sets.
struct ProftpdOptions {
    // Both given: mod_tls at its defaults, TLS required for the login and every data
    // connection, and every data connection required to resume the control
    // connection's TLS session.
    std::string certificate = {};
    std::string key = {};
    // "TLSv1.2" or "TLSv1.3" alone; empty: both, as ProFTPD offers them by default.
    std::string tlsProtocol = {};
    std::string address = "127.0.0.1"; // a loopback address, IPv4 or IPv6
    int port = 0; // 0: a free one
    // Not 0: an upload longer than this is broken off and its part left on the server.
    std::size_t maxStoreBytes = 0;
};

// A real ProFTPD 1.3.8, Debian's, unpacked by scripts/setup.sh into UnpackedFtpServers()
// and started through tests/testdata/delivery/proftpd-run.sh (which says why its set-up
// works): one user, User() with Password(), whose uploads land in Uploads(). It needs
// root, as CI has: without it, or without the unpacked package, the constructor throws
// and the test fails. The destructor stops it; so does the end of this process.
class ProftpdServer {
public:
    explicit ProftpdServer(const ProftpdOptions& options = {});

    int Port() const { return port; }
    static std::string User() { return "camera"; }
    static std::string Password() { return "s3cret"; }
    // The user's folder, where its uploads land, ending with "/".
    std::string Uploads() const { return folder.File("server/home/"); }
    // ProFTPD's TLS log (mod_tls): why a data connection was refused.
    std::string TlsLog() const { return folder.File("server/tls.log"); }

private:
    ScratchFolder folder;
    ServerProcess process;
    int port = 0;
};
