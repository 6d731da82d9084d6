/*
 * Checks that the plain and the colon-separated spelling of a 32-byte fingerprint parse to the
 * same bytes, that formatting gives back the colon form in upper case, and that near misses are
 * refused.
 */
#include "delivery/CertificateFingerprint.h"

#include <gtest/gtest.h>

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
    // Two digits make one byte, so index 10 is the eleventh pair, written "aa" in the run.
    EXPECT_EQ((*fromRun)[10], 0xAA);
    EXPECT_EQ((*fromRun)[31], 0x00);
    EXPECT_EQ(FormatFingerprint(*fromRun), paired);

    // Each text breaks one rule: empty, a pair short, a pair too many, "0x" in place of the first
    // pair (still 64 characters), a doubled colon, a trailing colon, a non-hex digit, and a dash
    // for a colon.
    for (const std::string& bad : { std::string(), run.substr(2), run + "00", "0x" + run.substr(2),
             paired.substr(0, 2) + "::" + paired.substr(3), paired + ":", run.substr(0, 63) + "g",
             paired.substr(0, 5) + "-" + paired.substr(6) })
        EXPECT_FALSE(ParseFingerprint(bad)) << bad;
}
