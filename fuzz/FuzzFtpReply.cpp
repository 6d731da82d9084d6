// The FTP reply reader over any bytes a server could send, cut into pieces
// where the input says (as a socket delivers them), with the text shown to the
// user and the passive ports read from each reply.

#include "FuzzRequire.h"
#include "delivery/FtpPassiveReply.h"
#include "delivery/FtpReplyReader.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces (1 to 256 bytes).
    const std::size_t piece = std::size_t { data[0] } + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t count = size - 1;

    FtpReplyReader reader;
    FtpReply reply;
    std::size_t given = 0;
    for (;;) {
        const FtpReplyReader::Status status = reader.Next(reply);
        if (status == FtpReplyReader::Status::NeedMore) {
            Require(reader.Pending().find('\n') == std::string::npos, "a line left unread");
            if (given == count)
                break;
            const std::size_t n = std::min(piece, count - given);
            reader.Pending().append(bytes + given, n);
            given += n;
            continue;
        }
        Require(!reply.lines.empty(), "a reply without lines");
        Require(reply.lines.size() <= FtpReplyReader::MaxLines, "too many lines");
        for (const std::string& line : reply.lines)
            Require(line.size() <= FtpReplyReader::MaxLineBytes + 1, "a line past the bound");
        (void)reply.Text();
        const int extended = ExtendedPassivePort(reply);
        const int passive = PassivePort(reply);
        Require(
            extended >= 0 && extended <= 65535 && passive >= 0 && passive <= 65535, "a port out of range");
        if (status == FtpReplyReader::Status::TooLong)
            break; // the client gives up on the connection here
        reader.StartReply();
    }
    return 0;
}
