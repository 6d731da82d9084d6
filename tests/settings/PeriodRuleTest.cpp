/*
 * Checks that a period in seconds, given as text, becomes the number of pictures in a day: 86400
 * divided by the period and cut toward zero, so 7 gives 12342 and 86401 gives 0.
 */
#include "settings/PeriodRule.h"

#include <gtest/gtest.h>

namespace {
struct Case {
    const char16_t* period;
    const char* maxImages;
};

class PeriodRule : public testing::TestWithParam<Case> { };

TEST_P(PeriodRule, GivesOneDayOfPictures)
{
    EXPECT_EQ(MaxImagesForPeriod(GetParam().period), QString::fromUtf8(GetParam().maxImages));
}

// Zero, and text that is not a whole 32-bit number, give an empty string rather than a count.
INSTANTIATE_TEST_SUITE_P(Periods, PeriodRule,
    testing::Values(Case { u"60", "1440" }, Case { u"120", "720" }, Case { u"1", "86400" },
        Case { u"12", "7200" }, Case { u"7", "12342" }, Case { u"86400", "1" }, Case { u"86401", "0" },
        Case { u"-60", "-1440" }, Case { u"-7", "-12342" }, Case { u" 60", "1440" }, Case { u"$3C", "1440" },
        Case { u"0", "" }, Case { u"", "" }, Case { u"   ", "" }, Case { u"abc", "" }, Case { u"12a", "" },
        Case { u"60 ", "" }, Case { u"2147483648", "" }, Case { u"-2147483648", "0" }));
} // namespace
