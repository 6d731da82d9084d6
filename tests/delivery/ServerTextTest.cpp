// The "Serveur" setting as FTP and SFTP read it: one reader, each protocol giving its
// default port.
#include "delivery/ServerText.h"

#include <gtest/gtest.h>

TEST(ServerText, EveryShapeOfTheSettingGivesItsHostAndPort)
{
    const struct {
        const char* text;
        const char* host;
        int port; // 0: none given, the caller's default
    } cases[] = {
        { "ftp.example.org", "ftp.example.org", 0 },
        { "ftp.example.org:2121", "ftp.example.org", 2121 },
        { "ssh.example.org:2222", "ssh.example.org", 2222 },
        { "192.0.2.7", "192.0.2.7", 0 },
        { "192.0.2.7:21", "192.0.2.7", 21 },
        { "192.0.2.7:22", "192.0.2.7", 22 },
        { "localhost:65535", "localhost", 65535 },
        { "localhost:1", "localhost", 1 },
        { "localhost:00021", "localhost", 21 },
        { "[2001:db8::7]", "2001:db8::7", 0 },
        { "[2001:db8::7]:2121", "2001:db8::7", 2121 },
        { "[::1]:21", "::1", 21 },
        { "[::ffff:192.0.2.7]:990", "::ffff:192.0.2.7", 990 },
        { "[fe80::1%eth0]:21", "fe80::1%eth0", 21 },
        // Bare, an IPv6 address is read whole: its last group is no port.
        { "2001:db8::7", "2001:db8::7", 0 },
        { "::1", "::1", 0 },
        // Whether a host exists is for the resolver to say (SFTP refuses an empty one
        // itself: SendBySftpTest).
        { "", "", 0 },
        { "no-such-host.invalid", "no-such-host.invalid", 0 },
    };
    for (const int defaultPort : { 21, 22, 2121 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(defaultPort) + " by default");
            const std::optional<ServerAddress> address = ParseServerText(c.text, defaultPort);
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port != 0 ? c.port : defaultPort);
        }
    }
}

TEST(ServerText, OtherShapesAreRefused)
{
    for (const char* text : { "localhost:", ":21", "localhost:0", "localhost:00000", "localhost:65536",
             "localhost:123456", "localhost:ftp", "localhost:21x", "localhost:+21", "localhost: 21",
             "localhost:-1", "192.0.2.7:21:22", "[::1", "[::1]x", "[::1]:", "[::1]:0", "[::1]:65536",
             "[ftp.example.org]", "[ssh.example.org]:2222", "[192.0.2.7]:21", "[]", "[]:21", "ftp]:21",
             "ftp]", "2001:db8::7::8", "fe80::1%", "[fe80::1%]:21" }) {
        for (const int defaultPort : { 21, 22 }) {
            SCOPED_TRACE(std::string(text) + " with " + std::to_string(defaultPort) + " by default");
            EXPECT_FALSE(ParseServerText(text, defaultPort).has_value());
        }
    }
}
