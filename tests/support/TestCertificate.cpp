/*
 * Each factory builds two file paths in the folder, has openssl write the key and certificate
 * there through the shell, and last reads the fingerprint back from the finished certificate.
 * SignedBy also needs the files of an earlier certificate, since it hands their paths to openssl
 * as the issuer. A step that fails throws std::runtime_error, so a returned object has its files
 * written and its fingerprint filled in.
 */
#include "TestCertificate.h"

#include "FileBytes.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
const std::string NewKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void Run(const std::string& command)
{
    // The redirection also drops openssl's own error text, so the exception can only name the
    // command.
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string FingerprintOf(const std::string& certificate)
{
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in " + certificate;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("failed: " + command);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // "sha256 Fingerprint=AB:CD:..." (or "SHA256 Fingerprint=" with older versions)
    const std::string text = read ? line : "";
    // When openssl printed nothing, text is empty and this search fails too, so one check covers
    // both cases.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw std::runtime_error("no fingerprint from: " + command);
    // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters, which leaves
    // off the line's newline.
    return text.substr(equals + 1, 95);
}
} // namespace

TestCertificate TestCertificate::SelfSigned(const std::string& folder)
{
    // The file names are fixed, so a second call with the same folder replaces the first
    // certificate.
    TestCertificate made { folder + "self-signed.pem", folder + "self-signed.key", {} };
    Run("openssl req -x509" + NewKey + " -keyout " + made.key + " -out " + made.certificate
        + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    made.fingerprint = FingerprintOf(made.certificate);
    return made;
}

TestCertificate TestCertificate::Authority(const std::string& folder)
{
    TestCertificate made { folder + "authority.pem", folder + "authority.key", {} };
    Run("openssl req -x509" + NewKey + " -keyout " + made.key + " -out " + made.certificate
        + " -days 2 -subj /CN=Torvelle-Test-Authority");
    made.fingerprint = FingerprintOf(made.certificate);
    return made;
}

TestCertificate TestCertificate::SignedBy(const TestCertificate& authority, const std::string& folder)
{
    TestCertificate made { folder + "signed.pem", folder + "signed.key", {} };
    const std::string request = folder + "signed.csr";
    const std::string extensions = folder + "signed.ext";
    const std::string altName = "subjectAltName=DNS:localhost\n";
    // The names go through a file because openssl x509 takes the extensions to add from -extfile.
    WriteBytes(extensions, std::vector<std::uint8_t>(altName.begin(), altName.end()));
    Run("openssl req" + NewKey + " -keyout " + made.key + " -out " + request + " -subj /CN=localhost");
    Run("openssl x509 -req -in " + request + " -CA " + authority.certificate + " -CAkey " + authority.key
        + " -CAcreateserial -days 2 -out " + made.certificate + " -extfile " + extensions);
    made.fingerprint = FingerprintOf(made.certificate);
    return made;
}
