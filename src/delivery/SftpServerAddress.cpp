/*
 * Splits an SFTP server setting into host and port text, then checks both at the end, whichever
 * shape was typed. Without a port in the text, the address keeps the one SftpServerAddress starts
 * with.
 */
#include "delivery/SftpServerAddress.h"

#include <algorithm>

namespace {
std::optional<int> ReadPort(const std::string& text)
{
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Five digits at most, so the value fits an int before its range is tested.
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}
} // namespace

std::optional<SftpServerAddress> ParseSftpServer(const std::string& text)
{
    SftpServerAddress address;
    std::string portText;
    // Tells "host" from "host:": both leave portText empty, but the second announces a port and is
    // refused by ReadPort.
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        address.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            portText = rest.substr(1);
            hasPort = true;
        }
    } else if (std::count(text.begin(), text.end(), ':') >= 2) {
        address.host = text; // an IPv6 address without brackets cannot carry a port
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        address.host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        hasPort = true;
    } else {
        address.host = text;
    }
    // One test covers the empty text, "[]" and ":22".
    if (address.host.empty())
        return std::nullopt;
    if (hasPort) {
        const std::optional<int> port = ReadPort(portText);
        if (!port)
            return std::nullopt;
        address.port = *port;
    }
    return address;
}

std::string KnownHostsName(const SftpServerAddress& address)
{
    if (address.port == 22)
        return address.host;
    // The brackets go around names as well as IPv6 addresses: "ssh.example.org" on 2222 gives
    // "[ssh.example.org]:2222".
    return "[" + address.host + "]:" + std::to_string(address.port);
}
