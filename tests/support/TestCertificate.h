#pragma once

#include <string>

// Certificates made with the openssl command for the TLS tests, in a folder of the
// caller's (its path ending with "/"). Each has an EC P-256 key and lasts two days.
struct TestCertificate {
    std::string certificate; // PEM file
    std::string key; // PEM file
    // As "openssl x509 -fingerprint -sha256" prints it: "AB:CD:..." (64 digits, colons).
    std::string fingerprint;

    // Self-signed, for "localhost" and 127.0.0.1.
    static TestCertificate SelfSigned(const std::string& folder);
    // A certificate authority of the test's own (certificate and key) and a certificate
    // it signed for "localhost" only.
    static TestCertificate Authority(const std::string& folder);
    static TestCertificate SignedBy(const TestCertificate& authority, const std::string& folder);
};
