/*
 * Feeds server bytes to FtpReplyReader and checks how they are cut into replies. The caller
 * appends received bytes to Pending() and calls Next() until it stops answering Complete; NeedMore
 * asks for more bytes, and TooLong reports a line or a reply over its bound. The table cases run
 * with several piece sizes, and the single tests cover the bounds and StartReply.
 */
#include "delivery/FtpReplyReader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::string>> replies; // the complete replies, in order
    FtpReplyReader::Status last; // what the reader answers after them
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReaderCase; it makes a failure show the case's name instead of a dump of its bytes.
void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FtpReplyReaderCases : public testing::TestWithParam<ReaderCase> { };

// The same replies whatever pieces the socket delivers the bytes in.
TEST_P(FtpReplyReaderCases, ReadsTheSameRepliesFromAnyPieces)
{
    const ReaderCase& c = GetParam();
    // Pieces of one byte split every CR LF and every code; the last size delivers everything at
    // once, so several replies can wait in the buffer together.
    for (const std::size_t piece :
        { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 7 }, c.bytes.size() }) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        FtpReplyReader reader;
        std::vector<std::vector<std::string>> replies;
        FtpReplyReader::Status status = FtpReplyReader::Status::NeedMore;
        std::size_t given = 0;
        for (;;) {
            FtpReply reply;
            status = reader.Next(reply);
            if (status == FtpReplyReader::Status::Complete) {
                replies.push_back(reply.lines);
                // Ask again before giving more bytes, since one piece may complete more than one
                // reply.
                continue;
            }
            // TooLong ends the case at once; NeedMore ends it when no bytes are left to give.
            if (status == FtpReplyReader::Status::TooLong || given == c.bytes.size())
                break;
            // The last piece may be shorter than the others.
            const std::size_t n = std::min(piece, c.bytes.size() - given);
            reader.Pending().append(c.bytes, given, n);
            given += n;
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(status, c.last);
    }
}

// Two bytes over the bound, so the line is too long even without a line end.
const std::string longLine(FtpReplyReader::MaxLineBytes + 2, 'x');

// A multi-line reply opens with a code and "-" and ends at a line with the same code followed by a
// space or nothing. So "230 not ours" and "220-still" remain inner lines of a 220 reply.
INSTANTIATE_TEST_SUITE_P(Replies, FtpReplyReaderCases,
    testing::Values(
        ReaderCase { "one line", "220 Ready\r\n", { { "220 Ready" } }, FtpReplyReader::Status::NeedMore },
        ReaderCase { "LF alone ends a line too", "331 Pass\n230 In\n", { { "331 Pass" }, { "230 In" } },
            FtpReplyReader::Status::NeedMore },
        ReaderCase { "multi-line, inner lines with other codes or none",
            "220-Hi\r\n there\r\n230 not ours\r\n220-still\r\n220 end\r\n",
            { { "220-Hi", " there", "230 not ours", "220-still", "220 end" } },
            FtpReplyReader::Status::NeedMore },
        ReaderCase { "the code alone ends a multi-line reply", "211-a\r\n211\r\n", { { "211-a", "211" } },
            FtpReplyReader::Status::NeedMore },
        ReaderCase {
            "a reply cut short waits for more", "220-Hi\r\n more", {}, FtpReplyReader::Status::NeedMore },
        ReaderCase { "a line without a code is a reply of its own", "hello\r\n", { { "hello" } },
            FtpReplyReader::Status::NeedMore },
        ReaderCase {
            "a line over the bound", "220 " + longLine + "\r\n", {}, FtpReplyReader::Status::TooLong }));

TEST(FtpReplyReader, ALineOverTheBoundIsCutThereForTheErrorText)
{
    FtpReplyReader reader;
    reader.Pending() = "550-first\r\n" + longLine;
    FtpReply reply;
    ASSERT_EQ(reader.Next(reply), FtpReplyReader::Status::TooLong);
    ASSERT_EQ(reply.lines.size(), 2u);
    // The code comes from the first line, which was complete before the long one was met.
    EXPECT_EQ(reply.code, 550);
    EXPECT_EQ(reply.lines[1], longLine.substr(0, FtpReplyReader::MaxLineBytes));
}

TEST(FtpReplyReader, AReplyOfTooManyLinesStopsAtTheBound)
{
    FtpReplyReader reader;
    // No line here ends the 220 reply, so only the bound on the number of lines can stop it.
    for (std::size_t i = 0; i < FtpReplyReader::MaxLines + 5; ++i)
        reader.Pending() += i == 0 ? "220-start\r\n" : "line\r\n";
    FtpReply reply;
    EXPECT_EQ(reader.Next(reply), FtpReplyReader::Status::TooLong);
    EXPECT_EQ(reply.lines.size(), FtpReplyReader::MaxLines);
}

TEST(FtpReplyReader, StartReplyForgetsAReplyBegun)
{
    FtpReplyReader reader;
    reader.Pending() = "220-begun\r\n";
    FtpReply reply;
    EXPECT_EQ(reader.Next(reply), FtpReplyReader::Status::NeedMore);
    // Without this call, "226 Done" would be read as an inner line of the 220 reply begun above,
    // and Next would go on asking for more.
    reader.StartReply();
    reader.Pending() += "226 Done\r\n";
    ASSERT_EQ(reader.Next(reply), FtpReplyReader::Status::Complete);
    EXPECT_EQ(reply.lines, std::vector<std::string> { "226 Done" });
}
} // namespace
