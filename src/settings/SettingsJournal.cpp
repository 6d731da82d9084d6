#include "settings/SettingsJournal.h"

void AppendSettingsJournalLine(const QString& line)
{
    (void)line;
}
