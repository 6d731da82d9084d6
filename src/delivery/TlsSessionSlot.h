#pragma once

#include <memory>
#include <openssl/ssl.h>

// The newest TLS session a server gave on one control connection or its data
// connections: the next data connection resumes it. A TLS 1.3 server gives fresh
// sessions on every connection and may accept each one only once, so the slot always
// holds the last one received.
class TlsSessionSlot {
public:
    SSL_SESSION* get() const { return session_.get(); }
    // Takes ownership of session, releasing the one held.
    void reset(SSL_SESSION* session = nullptr) { session_.reset(session); }

private:
    struct Free {
        void operator()(SSL_SESSION* session) const { ::SSL_SESSION_free(session); }
    };
    std::unique_ptr<SSL_SESSION, Free> session_;
};
