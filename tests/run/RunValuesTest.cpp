// The start values of a capture run, the storage cadence and its ring, the
// numbered names and the thumbnail size.

#include "run/RunValues.h"

#include "run/ThumbnailSize.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <vector>

namespace {
struct StartCase {
    const char* periode1;
    const char* periode2;
    const char* max;
    bool accepted;
    std::int32_t period1;
    std::int32_t storeEvery;
    std::int32_t storeTick;
    std::int32_t storeMax;
    int timerMs;
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << "[" << c.periode1 << "] [" << c.periode2 << "] [" << c.max << "]";
}

class StartValues : public testing::TestWithParam<StartCase> { };

TEST_P(StartValues, ReadsThePeriodsAndTheRingSize)
{
    const StartCase& c = GetParam();
    RunValues values;
    values.StoreNumber = 17; // left over from an earlier run
    const bool accepted = StartRunValues(
        values, QString::fromUtf8(c.periode1), QString::fromUtf8(c.periode2), QString::fromUtf8(c.max));
    ASSERT_EQ(accepted, c.accepted);
    EXPECT_EQ(values.Period1, c.period1);
    if (!accepted) {
        EXPECT_EQ(values.StoreNumber, 17) << "a refused start leaves the store values alone";
        return;
    }
    EXPECT_EQ(values.StoreEvery, c.storeEvery);
    EXPECT_EQ(values.StoreTick, c.storeTick);
    EXPECT_EQ(values.StoreNumber, 0);
    EXPECT_EQ(values.StoreMax, c.storeMax);
    EXPECT_EQ(Timer1IntervalMs(values), c.timerMs);
}

INSTANTIATE_TEST_SUITE_P(RunStart, StartValues,
    testing::Values(
        // The leading number counts, whatever follows it.
        StartCase { "10", "120", "1440", true, 10, 12, 11, 1440, 10000 },
        StartCase { "10a", "120", "0", true, 10, 12, 11, 0, 10000 },
        StartCase { "  10", "120xyz", "3", true, 10, 12, 11, 3, 10000 },
        // A second period below the first: every picture is stored.
        StartCase { "10", "5", "0", true, 10, 0, -1, 0, 10000 },
        StartCase { "10", "-30", "0", true, 10, -3, -4, 0, 10000 },
        StartCase { "10", "", "0", true, 10, 0, -1, 0, 10000 },
        // Emax counts only when its whole text is a number.
        StartCase { "10", "120", "", true, 10, 12, 11, 0, 10000 },
        StartCase { "10", "120", "abc", true, 10, 12, 11, 0, 10000 },
        StartCase { "10", "120", "1440 ", true, 10, 12, 11, 0, 10000 },
        StartCase { "10", "120", "12x", true, 10, 12, 11, 0, 10000 },
        StartCase { "10", "120", "$10", true, 10, 12, 11, 16, 10000 },
        // The largest period whose milliseconds fit in 32 bits.
        StartCase { "2147483", "2147483", "0", true, 2147483, 1, 0, 0, 2147483000 },
        // Refused: no period, zero, negative, or too long for the timer.
        StartCase { "0", "120", "0", false, 0, 0, 0, 0, 0 },
        StartCase { "", "120", "0", false, 0, 0, 0, 0, 0 },
        StartCase { "abc", "120", "0", false, 0, 0, 0, 0, 0 },
        StartCase { "-5", "120", "0", false, -5, 0, 0, 0, 0 },
        StartCase { "2147484", "120", "0", false, 2147484, 0, 0, 0, 0 }));

// Which pictures (1-based) of the first `pictures` are stored, and their numbers.
std::vector<std::pair<int, std::int32_t>> StoredPictures(RunValues values, int pictures)
{
    std::vector<std::pair<int, std::int32_t>> stored;
    for (int picture = 1; picture <= pictures; ++picture) {
        if (const auto number = NextStoredNumber(values))
            stored.emplace_back(picture, *number);
    }
    return stored;
}

RunValues Started(const char* periode1, const char* periode2, const char* max)
{
    RunValues values;
    EXPECT_TRUE(StartRunValues(
        values, QString::fromUtf8(periode1), QString::fromUtf8(periode2), QString::fromUtf8(max)));
    return values;
}

TEST(StoreCadence, OneInTwelveStoresTheFirstThenEveryEleventhAfterIt)
{
    const auto stored = StoredPictures(Started("10", "120", "0"), 34);
    const std::vector<std::pair<int, std::int32_t>> expected { { 1, 1 }, { 12, 2 }, { 23, 3 }, { 34, 4 } };
    EXPECT_EQ(stored, expected);
}

TEST(StoreCadence, EveryPictureIsStoredWhenTheCadenceIsTwoOrLess)
{
    for (const char* periode2 : { "2", "1", "0", "-30", "-2147483648" }) {
        const auto stored = StoredPictures(Started("1", periode2, "0"), 5);
        ASSERT_EQ(stored.size(), 5u) << "Eperiode2 " << periode2;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(stored[i], std::make_pair(i + 1, i + 1)) << "Eperiode2 " << periode2;
    }
}

TEST(StoreCadence, TheRingWrapsAtStoreMax)
{
    const auto stored = StoredPictures(Started("10", "10", "3"), 7);
    std::vector<std::int32_t> numbers;
    for (const auto& [picture, number] : stored)
        numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<std::int32_t> { 1, 2, 3, 1, 2, 3, 1 }));
}

TEST(StoreCadence, TheRingStaysClosedWhenAPairIsNotDelivered)
{
    // The number is taken before the pair is delivered: a delivery that fails
    // on the last number of the ring must not push the next pair past it.
    RunValues values = Started("10", "10", "2");
    EXPECT_EQ(NextStoredNumber(values), 1);
    EXPECT_EQ(NextStoredNumber(values), 2);
    EXPECT_EQ(values.StoreNumber, 0);
    EXPECT_EQ(NextStoredNumber(values), 1);
}

TEST(StoreCadence, WithoutLimitTheNumbersGrowPastFourDigits)
{
    RunValues values = Started("1", "1", "0");
    values.StoreNumber = 9998;
    EXPECT_EQ(NextStoredNumber(values), 9999);
    EXPECT_EQ(NextStoredNumber(values), 10000);
}

TEST(StoreCadence, ANewRunStartsAgainAtNumberOne)
{
    RunValues values = Started("10", "10", "0");
    NextStoredNumber(values);
    NextStoredNumber(values);
    ASSERT_TRUE(StartRunValues(values, u"10", u"10", u"0"));
    EXPECT_EQ(NextStoredNumber(values), 1);
}

struct ThumbnailCase {
    std::int32_t frameWidth;
    std::int32_t frameHeight;
    const char* widthText;
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const ThumbnailCase& c, std::ostream* out)
{
    *out << c.frameWidth << "x" << c.frameHeight << " [" << c.widthText << "]";
}

class Thumbnail : public testing::TestWithParam<ThumbnailCase> { };

TEST_P(Thumbnail, KeepsTheFrameProportions)
{
    const ThumbnailCase& c = GetParam();
    const ThumbnailSize size = ThumbnailSizeFor(c.frameWidth, c.frameHeight, QString::fromUtf8(c.widthText));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(ThumbnailSizes, Thumbnail,
    testing::Values(
        // 80 / 1.3333334f = 59.9999982..., rounded to 60.
        ThumbnailCase { 320, 240, "80", 80, 60 },
        // 352 / 288 = 1.2222222f; 80 / that = 65.45...
        ThumbnailCase { 352, 288, "80", 80, 65 }, ThumbnailCase { 640, 480, "160", 160, 120 },
        ThumbnailCase { 1920, 1080, "80", 80, 45 },
        // The leading number counts; no number gives an empty thumbnail.
        ThumbnailCase { 320, 240, "80px", 80, 60 }, ThumbnailCase { 320, 240, "abc", 0, 0 },
        ThumbnailCase { 320, 240, "", 0, 0 },
        // Halves go to the even neighbour: 0.5, 1.5, 2.5, 3.5 over a ratio of 4.
        ThumbnailCase { 4, 1, "2", 2, 0 }, ThumbnailCase { 4, 1, "6", 6, 2 },
        ThumbnailCase { 4, 1, "10", 10, 2 }, ThumbnailCase { 4, 1, "14", 14, 4 },
        // An empty frame has no proportions.
        ThumbnailCase { 0, 0, "80", 80, 0 }, ThumbnailCase { 320, 0, "80", 80, 0 },
        ThumbnailCase { 0, 240, "80", 80, 0 }));
} // namespace
