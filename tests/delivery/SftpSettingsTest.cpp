// The SFTP settings' readers: the known-hosts name of the "Serveur" setting (read as
// ServerTextTest shows), and the fingerprint's form.
#include "delivery/ServerText.h"
#include "delivery/SshFingerprint.h"

#include <gtest/gtest.h>
#include <optional>

// The port decides the form of the name: at 22 the host stands bare, at another port it is
// bracketed and followed by the port. ParseServerText has taken off an IPv6 setting's own
// brackets, so "[2001:db8::1]" comes out bare.
TEST(KnownHostsName, AsOpenSshRecordsTheServer)
{
    const struct {
        const char* text;
        const char* knownHostsName;
    } cases[] = {
        { "ssh.example.org", "ssh.example.org" },
        { "ssh.example.org:2222", "[ssh.example.org]:2222" },
        { "192.0.2.7:22", "192.0.2.7" },
        { "[2001:db8::1]:2222", "[2001:db8::1]:2222" },
        { "[2001:db8::1]", "2001:db8::1" },
        { "2001:db8::1", "2001:db8::1" },
        { "host:65535", "[host]:65535" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ServerAddress> address = ParseServerText(c.text, 22);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(KnownHostsName(*address), c.knownHostsName);
    }
}

TEST(SshFingerprint, WrittenAsSshKeygenWritesIt)
{
    // SHA-256 of nothing, as ssh-keygen would show a key whose blob is empty.
    const unsigned char digest[32] = { 0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8,
        0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78,
        0x52, 0xb8, 0x55 };
    // 32 bytes are 256 bits, which at 6 bits a character take 43 base64 characters; the "=" that
    // would pad them to 44 is left out.
    const std::string text = FormatSshFingerprint(digest);
    EXPECT_EQ(text, "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    EXPECT_TRUE(IsSshFingerprint(text));
    // Most of these differ from the right text in one point: the prefix's case, a padding "=", 42
    // characters instead of 43, a leading space, or "-" from the URL alphabet.
    for (const char* wrong : { "", "SHA256:", "sha256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuF",
             " SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
             "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSu-U",
             "MD5:e3:b0:c4:42:98:fc:1c:14:9a:fb:f4:c8:99:6f:b9:24" })
        EXPECT_FALSE(IsSshFingerprint(wrong)) << wrong;
}
