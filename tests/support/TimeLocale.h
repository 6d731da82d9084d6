#pragma once

// Sets LC_TIME to French (fr_FR.UTF-8), the locale in which the tests check
// the date and time of the journal and the stamp (scripts/setup.sh generates
// it). Answers false, having failed the current test with the reason, when the
// machine lacks it.
bool UseFrenchTimeLocale();

class QDateTime;
class QString;

// Whether `text` is the French date and time that the journal and the stamp
// print ("14/12/2011 11:05:03", the time left out at midnight to the second)
// of a moment from `earliest` to `latest`, both taken to the second.
bool IsFrenchDateTimeBetween(const QString& text, const QDateTime& earliest, const QDateTime& latest);
