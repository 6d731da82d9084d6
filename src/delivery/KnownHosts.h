#pragma once

#include <libssh2.h>
#include <string>
#include <vector>

// The host keys of an OpenSSH known_hosts file, as libssh2 reads them: plain and hashed
// ("|1|...") names, "[host]:port" names, several names on a line. A line libssh2 cannot
// read (a key type it does not know, a marker such as @cert-authority) is passed over and
// the lines after it still count. A file that does not exist holds no key.
class KnownHosts {
public:
    enum class Verdict { Known, Changed, Unknown };

    // Reads path now; session must outlive this object.
    KnownHosts(LIBSSH2_SESSION* session, const std::string& path);
    ~KnownHosts();
    KnownHosts(const KnownHosts&) = delete;
    KnownHosts& operator=(const KnownHosts&) = delete;

    // Whether the file holds this key (libssh2_session_hostkey's blob and type) for name
    // (KnownHostsName): Known; another key of the same type for that name: Changed.
    Verdict Check(const std::string& name, const char* key, std::size_t keyLength, int keyType) const;

    // The host key algorithms (libssh2's names) of the key types the file holds for name, so
    // that the server is asked first for a key that can be checked.
    std::vector<std::string> KnownAlgorithms(const std::string& name) const;

private:
    LIBSSH2_KNOWNHOSTS* hosts = nullptr;
};

// The host key algorithms to offer the server, libssh2's names: those of `known` first, then
// the others in OpenSSH's order (Ed25519, ECDSA, RSA).
std::string HostKeyAlgorithmsPreferring(const std::vector<std::string>& known);

// The type's name as ssh-keygen prints it in parentheses ("ED25519", "ECDSA", "RSA").
std::string HostKeyTypeName(int keyType);
