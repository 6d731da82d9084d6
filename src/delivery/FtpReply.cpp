/*
 * Reads the three-digit code that starts a reply line and strips it again to make the text shown
 * to the user, which the passive-port parsers also search.
 */
#include "delivery/FtpReply.h"

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

int ParseReplyCode(const std::string& line)
{
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    // A fourth character must be a blank or a hyphen, so "2200" has no code.
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string FtpReply::Text() const
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (i > 0)
            text += '\n';
        // Lines inside a multi-line reply need not carry the code; keep those whole.
        if (code != 0 && ParseReplyCode(line) == code)
            text += line.size() > 4 ? line.substr(4) : std::string();
        else
            text += line;
    }
    return text;
}
