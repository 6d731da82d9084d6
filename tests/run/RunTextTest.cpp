// The date and time text and the stamp printed into pictures.

#include "TimeLocale.h"
#include "run/DateTimeText.h"
#include "run/Stamp.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace {
// Takes the calendar numbers as people write them and converts them to the fields of std::tm,
// which count years from 1900 and months from 0: 2011 and 12 become 111 and 11.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime work out daylight saving itself. A 0 would claim standard time, and in a zone
    // with summer time mktime would move 1 July 00:00:07 to 01:00:07.
    t.tm_isdst = -1;
    std::mktime(&t); // fills in the day of the week
    return t;
}

class DateTime : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing French locale is
    // reported as such and not as a wrong date text.
    void SetUp() override { ASSERT_TRUE(UseFrenchTimeLocale()); }
};

TEST_F(DateTime, ShortDateBlankLongTime)
{
    for (const auto& [moment, text] :
        { std::pair { LocalTime(2011, 12, 14, 11, 5, 3), "14/12/2011 11:05:03" },
            std::pair { LocalTime(2024, 2, 29, 23, 59, 59), "29/02/2024 23:59:59" },
            std::pair { LocalTime(2009, 7, 1, 0, 0, 7), "01/07/2009 00:00:07" } })
        EXPECT_EQ(DateTimeText(moment), QString::fromUtf8(text));
}

TEST_F(DateTime, TheTimeIsLeftOutOnlyAtMidnightToTheSecond)
{
    const QString midnight = DateTimeText(LocalTime(2011, 12, 14, 0, 0, 0));
    const QString date = QStringLiteral("14/12/2011");
    EXPECT_EQ(midnight, date);
    // One field is set in each case, so a midnight check that skipped the seconds, the minutes or
    // the hours would drop the time from one of them.
    for (const auto& [h, m, s] :
        { std::tuple { 0, 0, 1 }, std::tuple { 0, 1, 0 }, std::tuple { 12, 0, 0 } }) {
        const QString text = DateTimeText(LocalTime(2011, 12, 14, h, m, s));
        EXPECT_TRUE(text.startsWith(date + QLatin1Char(' '))) << text.toStdString();
        // The date has 10 characters, so the text must exceed 15: the blank and at least five
        // characters of time.
        EXPECT_GT(text.size(), date.size() + 5) << text.toStdString();
    }
}

TEST_F(DateTime, ReadsTheClock)
{
    // The second may change between this reading and DateTimeTextNow, so the text of the next
    // second is accepted too.
    const std::time_t now = std::time(nullptr);
    const QString before = DateTimeText(now);
    const QString current = DateTimeTextNow();
    const QString after = DateTimeText(now + 1);
    EXPECT_TRUE(current == before || current == after) << current.toStdString();
}

TEST(StampText, ArialIsLiberationSansAtSixteenPixels)
{
    const QFont font = StampFont();
    // QFontInfo tells which font was really matched, while QFont would just repeat the one asked
    // for.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(font).pixelSize(), 16);
}

// Rows of the cell that hold a lit pixel.
std::pair<int, int> LitRows(const QImage& cell)
{
    // Both stay -1 when no pixel is lit, which the caller must check before it computes a height.
    int first = -1;
    int last = -1;
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            // The limit of 128 leaves out rows that hold nothing but faint anti-aliasing.
            if (qGray(cell.pixel(x, y)) > 128) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return { first, last };
}

TEST(StampText, WhiteTextOnABlackCellOfTheTextsSize)
{
    const QImage cell = RenderStamp(QStringLiteral("14/12/2011 11:05:03"));
    ASSERT_FALSE(cell.isNull());
    // A 16-pixel Liberation Sans cell (ascent + descent) is 18 to 19 pixels
    // high; its digits are about 11.5 pixels tall (12 points drawn at 72 dpi
    // instead would give 9).
    EXPECT_GE(cell.height(), 17);
    EXPECT_LE(cell.height(), 20);
    EXPECT_GT(cell.width(), 100);
    EXPECT_LT(cell.width(), 180);
    const auto [first, last] = LitRows(cell);
    // Without a lit row, first and last would both be -1 and the height below would come out as 1.
    ASSERT_GE(first, 0);
    EXPECT_GE(last - first + 1, 11);
    EXPECT_LE(last - first + 1, 14);
    // Only black and white, with the greys of anti-aliasing between them.
    int white = 0;
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            const QRgb p = cell.pixel(x, y);
            EXPECT_EQ(qRed(p), qGreen(p));
            EXPECT_EQ(qGreen(p), qBlue(p));
            // The comparison adds 1 for a fully white pixel and 0 otherwise.
            white += qGray(p) == 255;
        }
    }
    EXPECT_GT(white, 50);
    // The corners are background.
    EXPECT_EQ(cell.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(cell.pixel(cell.width() - 1, cell.height() - 1), qRgb(0, 0, 0));
}

TEST(StampText, ALongerTextGivesAWiderCellOfTheSameHeight)
{
    const QImage shortCell = RenderStamp(QStringLiteral("14/12/2011"));
    const QImage longCell = RenderStamp(QStringLiteral("14/12/2011 11:05:03"));
    EXPECT_EQ(shortCell.height(), longCell.height());
    EXPECT_LT(shortCell.width(), longCell.width());
    EXPECT_TRUE(RenderStamp(QString()).isNull());
}
} // namespace
