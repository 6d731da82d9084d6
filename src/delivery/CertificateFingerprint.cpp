/*
 * Converts a SHA-256 digest to and from hexadecimal text. The length alone decides which of the
 * two written forms is expected, and one wrong character rejects the whole text.
 */
#include "delivery/CertificateFingerprint.h"

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<Sha256Digest> ParseFingerprint(const std::string& text)
{
    constexpr std::size_t Bytes = std::tuple_size_v<Sha256Digest>;
    // 32 pairs and 31 colons make 95 characters, against 64 without colons; with either length
    // fixed here, the indexing below stays inside the text.
    const bool withColons = text.size() == Bytes * 3 - 1;
    if (!withColons && text.size() != Bytes * 2)
        return std::nullopt;
    const std::size_t stride = withColons ? 3 : 2;
    Sha256Digest digest {};
    for (std::size_t i = 0; i < Bytes; ++i) {
        const std::size_t at = i * stride;
        if (withColons && i > 0 && text[at - 1] != ':')
            return std::nullopt;
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "AB" gives 10 * 16 + 11 = 171.
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

std::string FormatFingerprint(const Sha256Digest& digest)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : digest) {
        if (!text.empty())
            text += ':';
        // Both digits are written even for small bytes, so 10 becomes "0A" and the length stays
        // 95.
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}
