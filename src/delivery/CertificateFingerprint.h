#pragma once

#include <array>
#include <optional>
#include <string>

// The SHA-256 digest of a certificate in its DER form: what "openssl x509 -fingerprint
// -sha256" prints, and what the user writes to trust a server's own certificate.
using Sha256Digest = std::array<unsigned char, 32>;

// Reads a fingerprint written as 64 hexadecimal digits, either run together or as 32
// pairs separated by colons ("AB:CD:..."), in either case. Nothing else is accepted
// (no blanks, no other separator): nullopt.
std::optional<Sha256Digest> ParseFingerprint(const std::string& text);

// The digest as 32 pairs of upper-case hexadecimal digits separated by colons.
std::string FormatFingerprint(const Sha256Digest& digest);
