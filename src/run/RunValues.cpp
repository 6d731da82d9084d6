/*
 * Turns the texts of the settings into a run's integers, then counts published pictures to choose
 * which are stored and under which number. StartRunValues must accept the values first, since the
 * other functions rely on the fields it sets.
 */
#include "run/RunValues.h"

#include "settings/ReadWholeNumber.h"

#include <limits>

RunValues CaptureRun;

namespace {
// The program's integers wrap around as two's complement instead of trapping.
std::int32_t Wrapped(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}
} // namespace

bool StartRunValues(
    RunValues& values, QStringView periode1Text, QStringView periode2Text, QStringView maxText)
{
    values.Period1 = ReadWholeNumber(periode1Text).value;
    values.Period2 = ReadWholeNumber(periode2Text).value;

    constexpr std::int32_t largestPeriod1 = std::numeric_limits<std::int32_t>::max() / 1000;
    // The largest period is 2147483 s, as one more would exceed 2147483647 ms. Refusing zero also
    // protects the division below.
    if (values.Period1 <= 0 || values.Period1 > largestPeriod1)
        return false;

    values.StoreEvery = values.Period2 / values.Period1;
    // Periods 10 and 30 give StoreEvery 3 and StoreTick 2, so the first picture reaches 3 and is
    // stored.
    values.StoreTick = Wrapped(std::int64_t { values.StoreEvery } - 1);
    values.StoreNumber = 0;
    const WholeNumber max = ReadWholeNumber(maxText);
    values.StoreMax = max.isWhole ? max.value : 0;
    return true;
}

int Timer1IntervalMs(const RunValues& values)
{
    return values.Period1 * 1000;
}

std::optional<std::int32_t> NextStoredNumber(RunValues& values)
{
    values.StoreTick = Wrapped(std::int64_t { values.StoreTick } + 1);
    if (values.StoreTick < values.StoreEvery)
        return std::nullopt;
    values.StoreTick = 1;
    values.StoreNumber = Wrapped(std::int64_t { values.StoreNumber } + 1);
    // Copied before the ring closes: with StoreMax 3, the third number answers 3 and leaves 0
    // behind.
    const std::int32_t number = values.StoreNumber;
    if (values.StoreMax > 0 && values.StoreNumber >= values.StoreMax)
        values.StoreNumber = 0;
    return number;
}
