#include "delivery/KnownHosts.h"

#include <fstream>
#include <iterator>

namespace {
struct KeyType {
    int hostKeyType; // LIBSSH2_HOSTKEY_TYPE_*
    int knownHostBits; // LIBSSH2_KNOWNHOST_KEY_*
    const char* algorithms; // host key algorithms that give this type, libssh2's names
    const char* name;
};

// In OpenSSH's order of preference.
constexpr KeyType KeyTypes[] = {
    { LIBSSH2_HOSTKEY_TYPE_ED25519, LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519", "ED25519" },
    { LIBSSH2_HOSTKEY_TYPE_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256", "ECDSA" },
    { LIBSSH2_HOSTKEY_TYPE_ECDSA_384, LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384", "ECDSA" },
    { LIBSSH2_HOSTKEY_TYPE_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521", "ECDSA" },
    { LIBSSH2_HOSTKEY_TYPE_RSA, LIBSSH2_KNOWNHOST_KEY_SSHRSA, "rsa-sha2-512,rsa-sha2-256,ssh-rsa", "RSA" },
    { LIBSSH2_HOSTKEY_TYPE_DSS, LIBSSH2_KNOWNHOST_KEY_SSHDSS, "ssh-dss", "DSA" },
};

const KeyType* FindType(int hostKeyType)
{
    for (const KeyType& type : KeyTypes)
        if (type.hostKeyType == hostKeyType)
            return &type;
    return nullptr;
}

// A known_hosts line is a few hundred bytes; one far longer is no entry.
constexpr std::size_t LongestLine = 16 * 1024;
} // namespace

KnownHosts::KnownHosts(LIBSSH2_SESSION* session, const std::string& path)
    : hosts(libssh2_knownhost_init(session))
{
    if (hosts == nullptr || path.empty())
        return;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() > LongestLine)
            continue;
        // Each line on its own, so that one libssh2 cannot read does not end the reading.
        libssh2_knownhost_readline(hosts, line.data(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
}

KnownHosts::~KnownHosts()
{
    if (hosts != nullptr)
        libssh2_knownhost_free(hosts);
}

KnownHosts::Verdict KnownHosts::Check(
    const std::string& name, const char* key, std::size_t keyLength, int keyType) const
{
    const KeyType* type = FindType(keyType);
    if (hosts == nullptr || type == nullptr)
        return Verdict::Unknown;
    // The port is in the name already (KnownHostsName): libssh2 is given none, so that it
    // matches exactly the name OpenSSH would record.
    const int check = libssh2_knownhost_checkp(hosts, name.c_str(), -1, key, keyLength,
        LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | type->knownHostBits, nullptr);
    switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return Verdict::Known;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return Verdict::Changed;
    default:
        return Verdict::Unknown;
    }
}

std::vector<std::string> KnownHosts::KnownAlgorithms(const std::string& name) const
{
    std::vector<std::string> known;
    if (hosts == nullptr)
        return known;
    // A key that no entry holds ("?" is no base64): an entry of that type for the name then
    // answers "mismatch", and none answers "not found".
    static const char noKey[] = "?";
    for (const KeyType& type : KeyTypes) {
        const int check = libssh2_knownhost_checkp(hosts, name.c_str(), -1, noKey, 1,
            LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_BASE64 | type.knownHostBits, nullptr);
        if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
            known.emplace_back(type.algorithms);
    }
    return known;
}

std::string HostKeyAlgorithmsPreferring(const std::vector<std::string>& known)
{
    std::string list;
    const auto add = [&list](const std::string& algorithms) {
        if (list.find(algorithms) != std::string::npos)
            return;
        if (!list.empty())
            list += ',';
        list += algorithms;
    };
    for (const std::string& algorithms : known)
        add(algorithms);
    for (const KeyType& type : KeyTypes)
        add(type.algorithms);
    return list;
}

std::string HostKeyTypeName(int keyType)
{
    const KeyType* type = FindType(keyType);
    return type != nullptr ? type->name : "?";
}
