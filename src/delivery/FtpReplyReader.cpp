/*
 * Turns raw control bytes into replies. Next takes whole lines off pending and gathers them in
 * partial, which survives between calls, so a reply may arrive in pieces. It ends at its closing
 * line or at a size bound.
 */
#include "delivery/FtpReplyReader.h"

#include <utility>

void FtpReplyReader::Clear()
{
    pending.clear();
    partial = FtpReply {};
}

FtpReplyReader::Status FtpReplyReader::Next(FtpReply& reply)
{
    for (;;) {
        const std::size_t end = pending.find('\n');
        // Without a line end the whole buffer counts, so an endless line is caught before it
        // finishes.
        const std::size_t available = end == std::string::npos ? pending.size() : end;
        // One byte more for a CR before the LF.
        if (available > MaxLineBytes + 1) {
            std::string line = pending.substr(0, MaxLineBytes);
            if (partial.lines.empty())
                partial.code = ParseReplyCode(line);
            partial.lines.push_back(std::move(line));
            reply = std::exchange(partial, FtpReply {});
            return Status::TooLong;
        }
        if (end == std::string::npos)
            return Status::NeedMore;

        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pending.erase(0, end + 1);

        bool last = false;
        if (partial.lines.empty()) {
            partial.code = ParseReplyCode(line);
            // Without a code no later line could close the reply, so it ends here.
            last = partial.code == 0 || line.size() <= 3 || line[3] != '-';
        } else {
            // After "220-Hello", "220-more" continues and "220 Ready" ends.
            last = ParseReplyCode(line) == partial.code && (line.size() == 3 || line[3] == ' ');
        }
        partial.lines.push_back(std::move(line));
        if (last) {
            reply = std::exchange(partial, FtpReply {});
            return Status::Complete;
        }
        // Tested after last, so a closing line that is number MaxLines still completes.
        if (partial.lines.size() >= MaxLines) {
            reply = std::exchange(partial, FtpReply {});
            return Status::TooLong;
        }
    }
}
