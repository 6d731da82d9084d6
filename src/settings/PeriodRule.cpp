/*
 * Turns a period text into a day's picture count by integer division: "120" gives 720, "7" gives
 * 12342.
 */
#include "settings/PeriodRule.h"

#include "settings/ReadWholeNumber.h"

QString MaxImagesForPeriod(QStringView periodText)
{
    constexpr int secondsPerDay = 86400;
    const WholeNumber period = ReadWholeNumber(periodText);
    if (!period.isWhole || period.value == 0)
        return QString();
    return QString::number(secondsPerDay / period.value);
}
