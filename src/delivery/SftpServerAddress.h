#pragma once

#include <optional>
#include <string>

// The host and port that an SFTP "Serveur" setting names.
struct SftpServerAddress {
    std::string host; // a name, an IPv4 address or an IPv6 address (without brackets)
    int port = 22;
};

// Reads "host", "host:port", "[IPv6]", "[IPv6]:port", or a bare IPv6 address (two colons or
// more, no port). nullopt for an empty host, a port that is not a decimal number from 1 to
// 65535, or brackets that do not close.
std::optional<SftpServerAddress> ParseSftpServer(const std::string& text);

// The name under which OpenSSH records this server in known_hosts: the host alone on port
// 22, "[host]:port" on any other.
std::string KnownHostsName(const SftpServerAddress& address);
