// The SFTP settings' readers: "Serveur" as host and port, the known-hosts name, and the
// fingerprint's form.
#include "delivery/SftpServerAddress.h"
#include "delivery/SshFingerprint.h"

#include <gtest/gtest.h>
#include <optional>

namespace {
struct ServerCase {
    const char* text;
    std::optional<SftpServerAddress> address;
    const char* knownHostsName;
};

const ServerCase ServerCases[] = {
    { "ssh.example.org", SftpServerAddress { "ssh.example.org", 22 }, "ssh.example.org" },
    { "ssh.example.org:2222", SftpServerAddress { "ssh.example.org", 2222 }, "[ssh.example.org]:2222" },
    { "192.0.2.7:22", SftpServerAddress { "192.0.2.7", 22 }, "192.0.2.7" },
    { "[2001:db8::1]:2222", SftpServerAddress { "2001:db8::1", 2222 }, "[2001:db8::1]:2222" },
    { "[2001:db8::1]", SftpServerAddress { "2001:db8::1", 22 }, "2001:db8::1" },
    { "2001:db8::1", SftpServerAddress { "2001:db8::1", 22 }, "2001:db8::1" },
    { "host:65535", SftpServerAddress { "host", 65535 }, "[host]:65535" },
    { "", std::nullopt, "" },
    { ":22", std::nullopt, "" },
    { "host:", std::nullopt, "" },
    { "host:0", std::nullopt, "" },
    { "host:65536", std::nullopt, "" },
    { "host:22x", std::nullopt, "" },
    { "host:+22", std::nullopt, "" },
    { "host:-1", std::nullopt, "" },
    { "[2001:db8::1", std::nullopt, "" },
    { "[2001:db8::1]x", std::nullopt, "" },
    { "[]:22", std::nullopt, "" },
};
} // namespace

TEST(SftpServerAddress, ReadsHostAndPortAsOpenSshRecordsThem)
{
    for (const ServerCase& c : ServerCases) {
        SCOPED_TRACE(c.text);
        const std::optional<SftpServerAddress> address = ParseSftpServer(c.text);
        ASSERT_EQ(address.has_value(), c.address.has_value());
        if (!address)
            continue;
        EXPECT_EQ(address->host, c.address->host);
        EXPECT_EQ(address->port, c.address->port);
        EXPECT_EQ(KnownHostsName(*address), c.knownHostsName);
    }
}

TEST(SshFingerprint, WrittenAsSshKeygenWritesIt)
{
    // SHA-256 of nothing, as ssh-keygen would show a key whose blob is empty.
    const unsigned char digest[32] = { 0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8,
        0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78,
        0x52, 0xb8, 0x55 };
    const std::string text = FormatSshFingerprint(digest);
    EXPECT_EQ(text, "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    EXPECT_TRUE(IsSshFingerprint(text));
    for (const char* wrong : { "", "SHA256:", "sha256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuF",
             " SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSu-U",
             "MD5:e3:b0:c4:42:98:fc:1c:14:9a:fb:f4:c8:99:6f:b9:24" })
        EXPECT_FALSE(IsSshFingerprint(wrong)) << wrong;
}
