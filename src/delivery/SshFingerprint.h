#pragma once

#include <string>

// An SSH host key's SHA-256 fingerprint as OpenSSH writes it (ssh-keygen -lf, ssh-keyscan
// piped into it): "SHA256:" and the digest in base64 without its padding, 43 characters.
std::string FormatSshFingerprint(const unsigned char (&digest)[32]);

// Whether text is written that way: "SHA256:" and 43 characters of the base64 alphabet.
bool IsSshFingerprint(const std::string& text);
