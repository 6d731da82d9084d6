/*
 * Gives back the slot's reference to its session through OpenSSL.
 */
#include "delivery/TlsSessionSlot.h"

#include <openssl/ssl.h>

void TlsSessionSlot::Free::operator()(ssl_session_st* session) const
{
    ::SSL_SESSION_free(session);
}
