#pragma once

#include <optional>
#include <string>

// Where the "Serveur" setting points, for FTP and SFTP alike.
struct ServerAddress {
    std::string host; // a name, an IPv4 address or an IPv6 address, without brackets
    int port = 0; // 1 to 65535: the text's, or else the caller's default
};

// Reads the "Serveur" setting as typed: "host", "host:port", "[v6addr]", "[v6addr]:port"
// (brackets hold an IPv6 address only, a zone after "%" allowed), or an IPv6 address
// written bare ("2001:db8::7"), which then has no port. A port is one to five decimal
// digits, 1 to 65535; without one, defaultPort (FTP: the client's, 21 unless changed;
// SFTP: 22). Nothing else is checked: whether the host exists is the resolver's
// business, and an empty text is an empty host. Answers none when the text has another
// shape ("host:", ":21", "[host]", "host:ftp", "[::1]x").
std::optional<ServerAddress> ParseServerText(const std::string& text, int defaultPort);

// The FTP client's refusal of a setting that ParseServerText does not read.
std::string MalformedServerText();

// The name under which OpenSSH records an SSH server in known_hosts: the host alone on
// port 22, "[host]:port" on any other.
std::string KnownHostsName(const ServerAddress& address);
