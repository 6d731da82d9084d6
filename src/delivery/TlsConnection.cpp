/*
 * Drives one client TLS session over a non-blocking socket, turning each OpenSSL result into a
 * Step that tells the caller to go on, wait or stop. The constructor prepares the handle: socket
 * layer, expected server name, session to resume. Handshake then comes first, Write and Read
 * follow, and Shutdown ends the exchange. StepOf interprets every result that is not a plain
 * success and records the error number and text of a failure. Sessions the server gives reach the
 * shared pool through OnNewSession, from inside those same calls.
 */
#include "delivery/TlsConnection.h"

#include "delivery/DeliveryErrors.h"
#include "delivery/TlsContext.h"
#include "delivery/TlsErrors.h"
#include "delivery/TlsSessionPool.h"
#include "platform/Exception.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
// Tells an address from a name, which the constructor checks against the certificate differently.
// The in6_addr is only scratch space, large enough for the 4 bytes of an IPv4 address as well as
// the 16 of an IPv6 one.
bool IsIpAddress(const std::string& text)
{
    in6_addr ignored {};
    return ::inet_pton(AF_INET, text.c_str(), &ignored) == 1
        || ::inet_pton(AF_INET6, text.c_str(), &ignored) == 1;
}

// Caps one transfer at INT_MAX: a size of 3000000000 becomes 2147483647, and the count handed back
// tells the caller where to continue.
int Clamped(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

[[noreturn]] void SetupFailed()
{
    throw Exception("TLS : " + TakeTlsErrorReason("préparation de la connexion impossible") + ".");
}
} // namespace

void TlsConnection::SslFree::operator()(SSL* ssl) const
{
    ::SSL_free(ssl);
}

TlsConnection::TlsConnection(
    const TlsContext& context, int socket, const std::string& serverName, TlsSessionPool& sessions)
    : sslHandle(::SSL_new(context.get()))
    , sessionPool(sessions)
{
    ::ERR_clear_error();
    if (!sslHandle)
        SetupFailed();
    // OnNewSession receives nothing but the SSL handle; this pointer leads it back to the
    // connection and its pool.
    SSL_set_app_data(sslHandle.get(), this);

    BIO* bio = ::BIO_new(TlsContext::SocketMethod());
    if (bio == nullptr)
        SetupFailed();
    // The descriptor itself is stored in the pointer, not an address: the socket method's
    // callbacks cast it back to int. Freeing the BIO therefore leaves the socket open for its
    // owner.
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
    // The connection owns the BIO from here on, for reading and writing both.
    ::SSL_set_bio(sslHandle.get(), bio, bio);

    ::SSL_set_hostflags(sslHandle.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's IP entries and is not sent as SNI, which
    // carries host names only. A name is both sent and checked.
    if (IsIpAddress(serverName)) {
        if (::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(sslHandle.get()), serverName.c_str()) != 1)
            SetupFailed();
    } else if (SSL_set_tlsext_host_name(sslHandle.get(), serverName.c_str()) != 1
        || ::SSL_set1_host(sslHandle.get(), serverName.c_str()) != 1) {
        SetupFailed();
    }
    // The connection holds its own reference to the session it resumes.
    if (const TlsSessionPool::Session resumed = sessions.Take();
        resumed && ::SSL_set_session(sslHandle.get(), resumed.get()) != 1)
        SetupFailed();
}

TlsConnection::~TlsConnection() = default;

// OpenSSL calls this during a handshake or, with TLS 1.3, during a later Read, so the pool can
// grow while data is being received. The return value says who must release the session.
int TlsConnection::OnNewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* connection = static_cast<TlsConnection*>(SSL_get_app_data(ssl));
    if (connection == nullptr)
        return 0; // OpenSSL keeps ownership
    connection->sessionPool.Add(session);
    return 1; // the pool's now
}

TlsConnection::Step TlsConnection::StepOf(int result)
{
    // Saved first, because the OpenSSL calls below may change errno.
    const int savedErrno = errno;
    switch (::SSL_get_error(sslHandle.get(), result)) {
    case SSL_ERROR_NONE:
        return Step::Done;
    case SSL_ERROR_WANT_READ:
        return Step::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Step::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return Step::Closed;
    case SSL_ERROR_SYSCALL:
        ::ERR_clear_error();
        if (savedErrno == 0)
            return Step::Closed; // the server closed the socket without close_notify
        // For example, a connection reset arrives here with ECONNRESET, while an orderly end of
        // the socket left errno at the 0 set before the call.
        errorNumber = savedErrno;
        errorText = SocketErrorText(savedErrno);
        return Step::Failed;
    default: {
        errorNumber = 0;
        // Peeked, not taken: TakeTlsErrorReason below still needs this entry for its text.
        const unsigned long code = ::ERR_peek_error();
        // OpenSSL 3 reports a peer that simply closed the socket as a protocol error.
        if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ::ERR_clear_error();
            return Step::Closed;
        }
        errorText = "TLS : " + TakeTlsErrorReason("erreur de protocole") + ".";
        return Step::Failed;
    }
    }
}

TlsConnection::Step TlsConnection::Handshake()
{
    // A stale errno would make StepOf report a plain close as a failure, so each operation starts
    // from 0.
    errno = 0;
    return StepOf(::SSL_connect(sslHandle.get()));
}

TlsConnection::Step TlsConnection::Write(const char* data, std::size_t size, std::size_t& written)
{
    written = 0;
    errno = 0;
    // Done may come with written below size, since the context enables partial writes; the rest
    // needs another call.
    const int result
        = ::SSL_write_ex(sslHandle.get(), data, static_cast<std::size_t>(Clamped(size)), &written);
    return result == 1 ? Step::Done : StepOf(result);
}

TlsConnection::Step TlsConnection::Read(char* data, std::size_t size, std::size_t& count)
{
    count = 0;
    errno = 0;
    const int result = ::SSL_read_ex(sslHandle.get(), data, static_cast<std::size_t>(Clamped(size)), &count);
    return result == 1 ? Step::Done : StepOf(result);
}

TlsConnection::Step TlsConnection::Shutdown()
{
    errno = 0;
    const int result = ::SSL_shutdown(sslHandle.get());
    // 0: our close_notify went; the server's may follow, which we do not wait for.
    return result >= 0 ? Step::Done : StepOf(result);
}

std::optional<Sha256Digest> TlsConnection::PeerCertificateDigest() const
{
    const X509* certificate = ::SSL_get0_peer_certificate(sslHandle.get());
    if (certificate == nullptr)
        return std::nullopt;
    Sha256Digest digest {};
    unsigned length = 0;
    // The length check ensures that the digest fills the whole array before it is handed out.
    if (::X509_digest(certificate, ::EVP_sha256(), digest.data(), &length) != 1 || length != digest.size()) {
        ::ERR_clear_error();
        return std::nullopt;
    }
    return digest;
}

std::string TlsConnection::TrustFailure() const
{
    // Must come first: without a certificate OpenSSL's verify result is X509_V_OK, which would
    // read as trusted.
    if (::SSL_get0_peer_certificate(sslHandle.get()) == nullptr)
        return "no certificate";
    const long result = ::SSL_get_verify_result(sslHandle.get());
    return result == X509_V_OK ? std::string() : ::X509_verify_cert_error_string(result);
}

bool TlsConnection::Resumed() const
{
    return ::SSL_session_reused(sslHandle.get()) == 1;
}
