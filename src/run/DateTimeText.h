#pragma once

#include <QString>
#include <ctime>

// The date and time as the journal and the stamp print them: the user's short
// date format (LC_TIME "%x"), one blank and the long time format ("%X"); the
// blank and the time are left out when hours, minutes and seconds are all zero.
// Uses the C library's current LC_TIME locale (QCoreApplication sets it from the
// environment).
QString DateTimeText(const std::tm& localTime);

// The same text for a moment, in the local time zone.
QString DateTimeText(std::time_t moment);

// The same text for the clock's current reading.
QString DateTimeTextNow();
