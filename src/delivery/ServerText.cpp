/*
 * Turns the typed server setting into a host and a port, or into nothing when its shape is wrong.
 * A leading bracket is handled first; after that the number of colons decides: none is a host
 * alone, one separates host and port, more make a bare IPv6 address. KnownHostsName goes the other
 * way and writes an address as a known_hosts name.
 */
#include "delivery/ServerText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
// Length and digits are checked before std::stoi, which therefore cannot throw: the largest value
// it meets is 99999, refused by the range check. Leading zeros pass, so "00022" gives 22.
std::optional<int> PortOf(const std::string& text)
{
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// An IPv6 address, with a zone after "%" (fe80::1%eth0) as the resolver takes it.
bool IsIpv6Address(const std::string& text)
{
    // inet_pton takes no zone, so "fe80::1%eth0" is tested as "fe80::1". Without a "%", find gives
    // npos and substr keeps the whole text.
    const std::string address = text.substr(0, text.find('%'));
    if (address.size() < text.size() && address.size() + 1 == text.size())
        return false; // "%" with no zone after it
    in6_addr ignored {};
    return ::inet_pton(AF_INET6, address.c_str(), &ignored) == 1;
}
} // namespace

std::optional<ServerAddress> ParseServerText(const std::string& text, int defaultPort)
{
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        // For "[::1]:21", close is 4, so the host is the 3 characters "::1" and rest becomes
        // ":21".
        ServerAddress address { text.substr(1, close - 1), defaultPort };
        if (!IsIpv6Address(address.host))
            return std::nullopt;
        const std::string rest = text.substr(close + 1);
        if (rest.empty())
            return address;
        const std::optional<int> port = rest.front() == ':' ? PortOf(rest.substr(1)) : std::nullopt;
        if (!port)
            return std::nullopt;
        address.port = *port;
        return address;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (text.find(']') != std::string::npos)
            return std::nullopt;
        return ServerAddress { text, defaultPort };
    }
    // This must come before the split at the first colon: "2001:db8::7:2121" is one address on the
    // default port, not port 2121.
    if (text.find(':', colon + 1) != std::string::npos) {
        // Two colons or more: an IPv6 address written without brackets, whole.
        if (!IsIpv6Address(text))
            return std::nullopt;
        return ServerAddress { text, defaultPort };
    }
    const std::string host = text.substr(0, colon);
    const std::optional<int> port = PortOf(text.substr(colon + 1));
    if (host.empty() || !port || host.find_first_of("[]") != std::string::npos)
        return std::nullopt;
    return ServerAddress { host, *port };
}

std::string MalformedServerText()
{
    return "Le champ \"Serveur\" des paramètres FTP doit être un nom ou une adresse, suivi au besoin "
           "de deux-points et d'un port de 1 à 65535 : ftp.example.org, ftp.example.org:2121, "
           "192.0.2.7:2121, [2001:db8::7] ou [2001:db8::7]:2121. Rien n'a été envoyé au serveur FTP.";
}

std::string KnownHostsName(const ServerAddress& address)
{
    // Compared with 22 itself, not with the default port given to the parser, since known_hosts
    // leaves out only that port.
    if (address.port == 22)
        return address.host;
    return "[" + address.host + "]:" + std::to_string(address.port);
}
