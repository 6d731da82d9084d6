#pragma once

// Pieces of scripts for ScriptedFtpServer and of what it records, shared by the tests
// that talk to it.
#include "ScriptedFtpServer.h"

#include <regex>
#include <string>
#include <vector>

using Server = ScriptedFtpServer;
using Lines = std::vector<std::string>;

// PORT lines carry a port the system chose: keep the address, mask the port.
inline Lines Masked(Lines lines)
{
    static const std::regex port("PORT 127,0,0,1,([0-9]+),([0-9]+)");
    std::smatch parts;
    for (std::string& line : lines)
        if (std::regex_match(line, parts, port) && std::stoi(parts[1]) < 256 && std::stoi(parts[2]) < 256)
            line = "PORT 127,0,0,1,*";
    return lines;
}

inline std::vector<Server::Step> Then(std::vector<Server::Step> steps, const std::vector<Server::Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Greeting, USER/PASS, TYPE I and CWD all accepted.
inline std::vector<Server::Step> LoggedIn()
{
    return { Server::Send("220 Ready"), Server::Answer("331 Password required for anna"),
        Server::Answer("230 Logged in"), Server::Answer("200 Type set to I"),
        Server::Answer("250 Folder changed") };
}

inline const Lines LoginLines = { "USER anna", "PASS secret", "TYPE I", "CWD /pub" };

inline Lines AfterLogin(const Lines& more)
{
    Lines lines = LoginLines;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Lines one after the other.
inline Lines Join(std::initializer_list<Lines> parts)
{
    Lines lines;
    for (const Lines& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}
