#include "delivery/FtpPassiveReply.h"

#include "delivery/CertificateFingerprint.h"

#include <gtest/gtest.h>

namespace {
FtpReply Reply(const std::string& line)
{
    return { ParseReplyCode(line), { line } };
}
} // namespace

TEST(FtpPassiveReply, TheEpsvPortIsReadBetweenItsDelimiters)
{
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

TEST(CertificateFingerprint, BothWrittenFormsAreReadAndTheColonFormIsWritten)
{
    const std::string run = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    const std::string paired = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                               "FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11:00";
    const auto fromRun = ParseFingerprint(run);
    const auto fromPairs = ParseFingerprint(paired);
    ASSERT_TRUE(fromRun && fromPairs);
    EXPECT_EQ(*fromRun, *fromPairs);
    EXPECT_EQ((*fromRun)[0], 0x00);
    EXPECT_EQ((*fromRun)[10], 0xAA);
    EXPECT_EQ((*fromRun)[31], 0x00);
    EXPECT_EQ(FormatFingerprint(*fromRun), paired);

    for (const std::string& bad : { std::string(), run.substr(2), run + "00", "0x" + run.substr(2),
             paired.substr(0, 2) + "::" + paired.substr(3), paired + ":", run.substr(0, 63) + "g",
             paired.substr(0, 5) + "-" + paired.substr(6) })
        EXPECT_FALSE(ParseFingerprint(bad)) << bad;
}
