#include "delivery/TlsContext.h"

#include "delivery/TlsConnection.h"
#include "delivery/TlsErrors.h"
#include "platform/Exception.h"

#include <cerrno>
#include <cstdint>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace {
int SocketOf(BIO* bio)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t count = ::send(SocketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (count < 0 && WouldBlock(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(count);
}

int SocketRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t count = ::recv(SocketOf(bio), data, static_cast<std::size_t>(size), 0);
    if (count < 0 && WouldBlock(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(count);
}

long SocketControl(BIO*, int command, long, void*)
{
    // Writes go straight to the socket: nothing to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

struct BioMethodFree {
    void operator()(BIO_METHOD* method) const { ::BIO_meth_free(method); }
};

std::unique_ptr<BIO_METHOD, BioMethodFree> MakeSocketMethod()
{
    std::unique_ptr<BIO_METHOD, BioMethodFree> method(
        ::BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "torvelle socket"));
    if (!method || ::BIO_meth_set_write(method.get(), SocketWrite) != 1
        || ::BIO_meth_set_read(method.get(), SocketRead) != 1
        || ::BIO_meth_set_ctrl(method.get(), SocketControl) != 1
        || ::BIO_meth_set_create(method.get(), SocketCreate) != 1)
        return nullptr;
    return method;
}
} // namespace

void TlsContext::Free::operator()(SSL_CTX* context) const
{
    ::SSL_CTX_free(context);
}

const BIO_METHOD* TlsContext::SocketMethod()
{
    static const std::unique_ptr<BIO_METHOD, BioMethodFree> method = MakeSocketMethod();
    return method.get();
}

TlsContext::TlsContext()
    : sslContext(::SSL_CTX_new(::TLS_client_method()))
{
    if (!sslContext || SocketMethod() == nullptr)
        throw Exception("TLS : " + TakeTlsErrorReason("initialisation impossible") + ".");
    // The certificate is checked by the client itself once the handshake is over and
    // before anything is sent (TlsConnection), so that a refusal can show what the
    // server presented; OpenSSL's verdict is still computed, against the authorities
    // that LoadSystemAuthorities adds.
    if (SSL_CTX_set_min_proto_version(sslContext.get(), TLS1_2_VERSION) != 1)
        throw Exception("TLS : " + TakeTlsErrorReason("initialisation impossible") + ".");
    ::SSL_CTX_set_verify(sslContext.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(sslContext.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Sessions are kept by the control connection that received them (TLS 1.3 sends
    // them after the handshake), for its data connections to resume.
    SSL_CTX_set_session_cache_mode(
        sslContext.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    ::SSL_CTX_sess_set_new_cb(sslContext.get(), TlsConnection::OnNewSession);
}

void TlsContext::LoadSystemAuthorities()
{
    if (authoritiesLoaded)
        return;
    if (::SSL_CTX_set_default_verify_paths(sslContext.get()) != 1)
        throw Exception(
            "TLS : " + TakeTlsErrorReason("autorités de certification du système illisibles") + ".");
    authoritiesLoaded = true;
}
