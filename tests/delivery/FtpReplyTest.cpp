/*
 * Checks that a reply code is exactly three digits at the very start of a line, and that a reply's
 * text drops that code from its lines.
 */
#include "delivery/FtpReply.h"

#include <gtest/gtest.h>

TEST(FtpReply, ReplyCodeAtTheStartOfALine)
{
    const struct {
        const char* line;
        int code;
    } cases[] = {
        { "220 Ready", 220 },
        { "220-Welcome", 220 },
        { "226", 226 },
        { "22 short", 0 },
        { "2200 too long", 0 },
        { "abc text", 0 },
        { " 220 indented", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseReplyCode(c.line), c.code) << c.line;
}

TEST(FtpReply, TextLeavesOutTheCodesOfItsOwnLinesOnly)
{
    // "226 not our code" keeps its number because it differs from the reply's 550, and the leading
    // space of the second line is kept too.
    FtpReply multi { 550, { "550-Folder refused:", " /pub does not exist", "226 not our code", "550 End." } };
    EXPECT_EQ(multi.Text(), "Folder refused:\n /pub does not exist\n226 not our code\nEnd.");

    FtpReply bare { 530, { "530" } };
    EXPECT_EQ(bare.Text(), "");

    FtpReply noCode { 0, { "garbage from a server" } };
    EXPECT_EQ(noCode.Text(), "garbage from a server");
}
