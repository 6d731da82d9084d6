/*
 * Table tests of a parser that returns a value together with a flag telling whether the entire
 * text was a number. When the flag is false, the value still holds the digits read before the
 * stop. Leading blanks, one sign and a hexadecimal prefix are accepted; trailing blanks are not.
 */
#include "settings/ReadWholeNumber.h"

#include <QString>
#include <gtest/gtest.h>

namespace {
struct Case {
    const char16_t* text;
    std::int32_t value;
    bool isWhole;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class ReadWholeNumberTable : public testing::TestWithParam<Case> { };

TEST_P(ReadWholeNumberTable, ReadsValueAndWholeness)
{
    const Case& c = GetParam();
    const WholeNumber read = ReadWholeNumber(QStringView(c.text));
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.isWhole, c.isWhole);
}

// The sign counts only for a whole number: -12a stops at the letter and gives 12, not -12.
INSTANTIATE_TEST_SUITE_P(Decimal, ReadWholeNumberTable,
    testing::Values(Case { u"60", 60, true }, Case { u"0", 0, true }, Case { u"007", 7, true },
        Case { u"+15", 15, true }, Case { u"-60", -60, true }, Case { u"  42", 42, true },
        Case { u"\t 9", 9, true }, Case { u"", 0, false }, Case { u"   ", 0, false }, Case { u"+", 0, false },
        Case { u"-", 0, false }, Case { u"abc", 0, false }, Case { u"12a", 12, false },
        Case { u"80px", 80, false }, Case { u"-12a", 12, false }, Case { u"12 ", 12, false },
        Case { u"1 2", 1, false }, Case { u"+-1", 0, false }, Case { u"- 1", 0, false },
        Case { u"1.5", 1, false }, Case { u"\u0661", 0, false }));

// A digit that would leave the 32-bit range is not taken: 0x80000000 stops after seven digits, at
// 0x8000000.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, ReadWholeNumberTable,
    testing::Values(Case { u"$10", 16, true }, Case { u"x1F", 31, true }, Case { u"X1f", 31, true },
        Case { u"0x10", 16, true }, Case { u"0XfF", 255, true }, Case { u"-$10", -16, true },
        Case { u" +0x7FFFFFFF", 2147483647, true }, Case { u"-0x80000000", -2147483647 - 1, true },
        Case { u"$", 0, false }, Case { u"0x", 0, false }, Case { u"$1G", 1, false },
        Case { u"$g", 0, false }, Case { u"0x80000000", 0x8000000, false },
        Case { u"$FFFFFFFF", 0xFFFFFFF, false }, Case { u"0y", 0, false }));

// The limit depends on the sign: -2147483648 is whole, while 2147483648 loses its last digit and
// gives 214748364.
INSTANTIATE_TEST_SUITE_P(Bounds32Bit, ReadWholeNumberTable,
    testing::Values(Case { u"2147483647", 2147483647, true }, Case { u"-2147483648", -2147483647 - 1, true },
        Case { u"2147483648", 214748364, false }, Case { u"-2147483649", 214748364, false },
        Case { u"99999999999999999999999", 999999999, false }, Case { u"2147483647x", 2147483647, false }));
} // namespace
