#pragma once

#include "delivery/CertificateFingerprint.h"

#include <cstddef>
#include <memory>
#include <openssl/ssl.h>
#include <optional>
#include <string>

class TlsContext;
class TlsSessionPool;

// The client's side of one TLS session over a connected, non-blocking socket that it
// does not own. Each operation goes as far as the socket allows and says what it waits
// for; the caller waits (FtpStream) and calls it again with the same arguments.
class TlsConnection {
public:
    enum class Step { Done, WantRead, WantWrite, Closed, Failed };

    // serverName: the server's host as the user wrote it (without brackets or port), a
    // name or an IPv4 or IPv6 address, which the certificate must carry (a name is also
    // sent in the handshake). sessions: where the session to resume is taken from, if
    // one is left, and where the sessions the server gives on this connection go; it
    // must outlive the connection. Throws Exception when OpenSSL cannot set the
    // connection up.
    TlsConnection(
        const TlsContext& context, int socket, const std::string& serverName, TlsSessionPool& sessions);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    Step Handshake();
    // Sends at most size bytes; written tells how many went.
    Step Write(const char* data, std::size_t size, std::size_t& written);
    // Receives at most size bytes; count tells how many came.
    Step Read(char* data, std::size_t size, std::size_t& count);
    // Sends close_notify without waiting for the server's.
    Step Shutdown();

    // The SHA-256 digest of the certificate the server presented, once the handshake is done.
    std::optional<Sha256Digest> PeerCertificateDigest() const;
    // Why OpenSSL does not trust that certificate for serverName against the system's
    // authorities ("self-signed certificate", "hostname mismatch"), or "" when it does.
    std::string TrustFailure() const;
    bool Resumed() const;

    // Why the last operation gave Failed: the socket's errno, or 0 for a TLS error.
    int ErrorNumber() const { return errorNumber; }
    // The text for the user: "Socket Error # ..." or the TLS error's reason.
    const std::string& ErrorText() const { return errorText; }

    // OpenSSL's new-session callback (set on the context): puts the session into the
    // pool of the connection it came on.
    static int OnNewSession(SSL* ssl, SSL_SESSION* session);

private:
    Step StepOf(int result);

    struct SslFree {
        void operator()(SSL* ssl) const;
    };
    std::unique_ptr<SSL, SslFree> sslHandle;
    TlsSessionPool& sessionPool;
    int errorNumber = 0;
    std::string errorText;
};
