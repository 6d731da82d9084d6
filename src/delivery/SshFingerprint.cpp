/*
 * Writes a 32-byte digest as fingerprint text and checks that a text has that same form, without
 * decoding it.
 */
#include "delivery/SshFingerprint.h"

#include <algorithm>
#include <openssl/evp.h>

namespace {
constexpr const char* Prefix = "SHA256:";
constexpr std::size_t PrefixLength = 7;
constexpr std::size_t DigestCharacters = 43; // 32 bytes in base64, without the final "="
} // namespace

std::string FormatSshFingerprint(const unsigned char (&digest)[32])
{
    unsigned char encoded[4 * 33 / 3 + 1] = {}; // 44 characters and the NUL EVP_EncodeBlock adds
    const int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
    std::string text(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    // 32 bytes are ten groups of three and two left over, so the 44 characters end in one "=",
    // leaving 43.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return Prefix + text;
}

bool IsSshFingerprint(const std::string& text)
{
    // The length (7 + 43 = 50) is tested first, so that the iterator below stays inside the text.
    if (text.size() != PrefixLength + DigestCharacters || text.compare(0, PrefixLength, Prefix) != 0)
        return false;
    return std::all_of(text.begin() + PrefixLength, text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
    });
}
