#pragma once

#include <memory>

struct ssl_session_st; // OpenSSL's SSL_SESSION, kept out of the headers others include

// The newest TLS session a server gave on one control connection or its data
// connections: the next data connection resumes it. A TLS 1.3 server gives fresh
// sessions on every connection and may accept each one only once, so the slot always
// holds the last one received.
class TlsSessionSlot {
public:
    ssl_session_st* get() const { return heldSession.get(); }
    // Takes ownership of session, releasing the one held.
    void reset(ssl_session_st* session = nullptr) { heldSession.reset(session); }

private:
    struct Free {
        void operator()(ssl_session_st* session) const;
    };
    std::unique_ptr<ssl_session_st, Free> heldSession;
};
