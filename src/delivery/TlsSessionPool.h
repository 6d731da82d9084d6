#pragma once

#include <cstddef>
#include <deque>
#include <memory>

struct ssl_session_st; // OpenSSL's SSL_SESSION, kept out of the headers others include

// The TLS sessions a server gave on one control connection and its data connections,
// for the data connections to resume. A server that requires each data connection to
// resume the control connection's session (ProFTPD, vsftpd's require_ssl_reuse)
// accepts a TLS 1.3 session once only, and ProFTPD gives none on a data connection:
// so each TLS 1.3 session is offered once, the newest first, while a TLS 1.2 session
// stays for every data connection.
class TlsSessionPool {
public:
    struct Free {
        void operator()(ssl_session_st* session) const;
    };
    using Session = std::unique_ptr<ssl_session_st, Free>;

    // The most kept; beyond, the oldest goes, so that a server cannot make us hoard.
    static constexpr std::size_t MaxSessions = 16;

    // Takes ownership of a session the server just gave.
    void Add(ssl_session_st* session);
    // The session the next connection resumes, the newest received, or null when none
    // is left. A TLS 1.3 session leaves the pool; a TLS 1.2 one is shared.
    Session Take();
    // How many sessions the server gave since the last Clear.
    std::size_t Received() const { return received; }
    bool Empty() const { return sessions.empty(); }
    void Clear();

private:
    std::deque<Session> sessions; // oldest first
    std::size_t received = 0;
};
