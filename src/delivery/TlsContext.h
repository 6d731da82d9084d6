#pragma once

#include <memory>
#include <openssl/ssl.h>

// What the FTP client's TLS connections share: TLS 1.2 or later as a client, the
// system's certificate authorities (OpenSSL's default paths, which the SSL_CERT_FILE
// and SSL_CERT_DIR environment variables may replace), and the client's side of
// session resumption. The client makes one when it first needs it and keeps it, so
// that a delivery does not set all this up again.
class TlsContext {
public:
    // Throws Exception when OpenSSL cannot make it.
    TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* get() const { return sslContext.get(); }

    // Loads the system's certificate authorities, once: reading them costs tens of
    // milliseconds, which a server known by its fingerprint never needs. Throws
    // Exception when they cannot be read.
    void LoadSystemAuthorities();

    // The socket layer that TLS connections write through: send(2) with MSG_NOSIGNAL,
    // so that a server closing early gives EPIPE rather than a SIGPIPE that would end
    // the program. Lives as long as the process.
    static const BIO_METHOD* SocketMethod();

private:
    struct Free {
        void operator()(SSL_CTX* context) const;
    };
    std::unique_ptr<SSL_CTX, Free> sslContext;
    bool authoritiesLoaded = false;
};
