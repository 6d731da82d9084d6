#pragma once

#include "DeliveryTestSupport.h"

#include <string>
#include <sys/types.h>

// A real vsftpd on 127.0.0.1 at a free port, started through
// tests/testdata/delivery/vsftpd-run.sh (which says why its set-up works), serving
// anonymous uploads into Uploads(). vsftpd needs root, as CI has: without it, or
// without the package, the constructor throws and the test fails. The destructor stops
// it; so does the end of this process, however it ends.
class VsftpdServer {
public:
    // With a certificate and its key, explicit TLS is required.
    explicit VsftpdServer(const std::string& certificate = {}, const std::string& key = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    int Port() const { return port_; }
    // The folder that anonymous uploads into "pub" land in, ending with "/".
    std::string Uploads() const { return folder_.Path() + "server/home/pub/"; }

private:
    bool start(const std::string& certificate, const std::string& key);
    void stop();

    TempFolder folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};
