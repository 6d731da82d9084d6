#pragma once

#include <optional>
#include <string>

// Where the "Serveur" setting points: a host (a name, an IPv4 address or an IPv6
// address, without brackets) and the port when the text gives one.
struct FtpServerAddress {
    std::string host;
    std::optional<int> port; // 1 to 65535; none: the client's own (21 unless changed)
};

// Reads the "Serveur" setting as typed: "host", "host:port", "[v6addr]",
// "[v6addr]:port", or an IPv6 address written bare ("2001:db8::7"), which then has no
// port. A port is one to five decimal digits, 1 to 65535. Nothing else is checked:
// whether the host exists is the resolver's business, and an empty text is an empty
// host. Answers none when the text has another shape ("host:", ":21", "[host]",
// "host:ftp", "[::1]x").
std::optional<FtpServerAddress> ParseFtpServer(const std::string& text);

// The text of the refusal of a setting that ParseFtpServer does not read.
std::string MalformedServerText();
