/*
 * Keeps a bounded queue of reference-counted sessions: Add appends at the back, Take serves from
 * there, and a seventeenth session pushes out the front one.
 */
#include "delivery/TlsSessionPool.h"

#include <openssl/ssl.h>

void TlsSessionPool::Free::operator()(ssl_session_st* session) const
{
    ::SSL_SESSION_free(session);
}

void TlsSessionPool::Add(ssl_session_st* session)
{
    sessions.emplace_back(session);
    ++received;
    if (sessions.size() > MaxSessions)
        sessions.pop_front();
}

TlsSessionPool::Session TlsSessionPool::Take()
{
    if (sessions.empty())
        return nullptr;
    if (::SSL_SESSION_get_protocol_version(sessions.back().get()) >= TLS1_3_VERSION) {
        Session newest = std::move(sessions.back());
        sessions.pop_back();
        return newest;
    }
    ::SSL_SESSION_up_ref(sessions.back().get());
    // The added reference belongs to the returned pointer, so the pool and the caller can each
    // release theirs independently.
    return Session(sessions.back().get());
}

void TlsSessionPool::Clear()
{
    sessions.clear();
    received = 0;
}
