#pragma once

#include <QString>

// Appends one line at the end of the program's journal.
void AppendSettingsJournalLine(const QString& line);
