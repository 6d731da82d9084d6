/*
 * Turns OpenSSL's error queue into one message, falling back to the formatted error code when the
 * library has no reason text.
 */
#include "delivery/TlsErrors.h"

#include <openssl/err.h>

std::string TakeTlsErrorReason(const std::string& what)
{
    const unsigned long code = ::ERR_get_error();
    ::ERR_clear_error();
    if (code == 0)
        return what;
    const char* reason = ::ERR_reason_error_string(code);
    if (reason != nullptr)
        return reason;
    char buffer[256];
    ::ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}
