/*
 * Switches the process to French dates, and checks printed dates by parsing them back with fixed
 * patterns.
 */
#include "TimeLocale.h"

#include <QDateTime>
#include <QString>
#include <clocale>
#include <gtest/gtest.h>

bool UseFrenchTimeLocale()
{
    if (std::setlocale(LC_TIME, "fr_FR.UTF-8") != nullptr)
        return true;
    ADD_FAILURE() << "the locale fr_FR.UTF-8 is missing (scripts/setup.sh generates it with locale-gen)";
    return false;
}

bool IsFrenchDateTimeBetween(const QString& text, const QDateTime& earliest, const QDateTime& latest)
{
    QDateTime moment = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    if (!moment.isValid()) {
        // A text without a time stands for midnight, so the day's start is compared.
        const QDate day = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        if (!day.isValid())
            return false;
        moment = day.startOfDay();
    }
    // The text carries no milliseconds: 11:05:03 must still match an earliest of 11:05:03.400.
    const auto second = [](const QDateTime& t) { return t.toSecsSinceEpoch(); };
    return second(moment) >= second(earliest) && second(moment) <= second(latest);
}
