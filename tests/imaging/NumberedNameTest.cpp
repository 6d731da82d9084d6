/*
 * Checks that a picture's number is padded with zeros to four digits and written in full beyond
 * that, so 42 becomes 0042 while 10000 keeps all five digits, both as bare digits and inside a
 * file name.
 */
#include "imaging/NumberedName.h"

#include <gtest/gtest.h>

namespace {
struct NameCase {
    const char* prefix;
    std::int32_t number;
    const char* name;
};

TEST(NumberedName, PadsToFourDigitsAndGrowsBeyond)
{
    const NameCase cases[] = { { "image_", 1, "image_0001.jpg" }, { "image_", 9, "image_0009.jpg" },
        { "image_", 10, "image_0010.jpg" }, { "vimage_", 42, "vimage_0042.jpg" },
        { "image_", 9999, "image_9999.jpg" }, { "image_", 10000, "image_10000.jpg" },
        { "vimage_", 123456, "vimage_123456.jpg" } };
    for (const NameCase& each : cases)
        EXPECT_EQ(NumberedName(each.prefix, each.number), each.name) << each.prefix << each.number;
    EXPECT_EQ(NumberedNameDigits(12), "0012");
    EXPECT_EQ(NumberedNameDigits(12345), "12345");
}
} // namespace
