#pragma once

#include <string>
#include <vector>

// One reply of an FTP server: its code and its lines as received (without CR LF).
struct FtpReply {
    int code = 0; // 0 when the first line does not start with a reply code
    std::vector<std::string> lines;

    // The lines without their reply codes, joined by line breaks: the text shown
    // to the user when the server refuses something.
    std::string Text() const;
};

// The reply code at the start of a line ("220 ..." or "220-..."), or 0 when there is none.
int ParseReplyCode(const std::string& line);
