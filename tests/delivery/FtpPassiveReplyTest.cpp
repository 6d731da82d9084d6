/*
 * Checks how the data port is read from the server's replies to EPSV (229) and PASV (227). Each
 * table pairs a reply line with the port expected, and 0 stands for a reply that gives no usable
 * port.
 */
#include "delivery/FtpPassiveReply.h"

#include <gtest/gtest.h>

namespace {
// Builds a one-line reply, with its code parsed from the line itself.
FtpReply Reply(const std::string& line)
{
    return { ParseReplyCode(line), { line } };
}
} // namespace

TEST(FtpPassiveReply, TheEpsvPortIsReadBetweenItsDelimiters)
{
    // The port must lie in 1 to 65535 and follow three equal delimiters, with a fourth closing it.
    // Filled-in protocol or address fields are refused, as is a number too large for an int.
    const struct {
        const char* line;
        int port;
    } cases[] = {
        { "229 Entering Extended Passive Mode (|||6446|)", 6446 },
        { "229 Entering Extended Passive Mode (!!!65535!)", 65535 },
        { "229 EPSV ok (|||1|) and more", 1 },
        { "229 Entering Extended Passive Mode (|||0|)", 0 },
        { "229 Entering Extended Passive Mode (|||65536|)", 0 },
        { "229 Entering Extended Passive Mode (|||6446)", 0 },
        { "229 Entering Extended Passive Mode (||6446|)", 0 },
        { "229 Entering Extended Passive Mode (|1|127.0.0.2|6446|)", 0 },
        { "229 Entering Extended Passive Mode", 0 },
        { "229 Entering Extended Passive Mode (|||99999999999|)", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtendedPassivePort(Reply(c.line)), c.port) << c.line;
}

TEST(FtpPassiveReply, ThePasvPortIsTheLastTwoOfSixNumbers)
{
    // The port is the fifth number times 256 plus the sixth, so 19,137 gives 5001. Brackets are
    // optional, and the lone 2 in "Mode 2" must not be taken for the first of the six. A number
    // over 255, or five numbers instead of six, gives 0.
    const struct {
        const char* line;
        int port;
    } cases[] = {
        { "227 Entering Passive Mode (192,168,1,2,19,137).", 19 * 256 + 137 },
        { "227 Entering Passive Mode 10,0,0,1,255,255", 65535 },
        { "227 =10,0,0,1,0,21", 21 },
        { "227 Mode 2 (10,0,0,1,4,1)", 4 * 256 + 1 },
        { "227 Entering Passive Mode (10,0,0,1,0,0)", 0 },
        { "227 Entering Passive Mode (10,0,0,1,256,1)", 0 },
        { "227 Entering Passive Mode (10,0,0,1,4)", 0 },
        { "227 Entering Passive Mode", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PassivePort(Reply(c.line)), c.port) << c.line;
}
