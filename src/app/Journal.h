#pragma once

#include <QString>

class TForm1;

// The journal of a run keeps its newest lines only, so that a run of weeks
// does not grow without bound.
inline constexpr int JournalMaxLines = 100000;

// Appends one line at the end of the main window's journal (Memo1). Without
// windows (headless) the line is also written to standard output, in UTF-8,
// and flushed at once.
void AppendJournalLine(TForm1* form, const QString& line);

// Writes one journal line to standard output, in UTF-8, flushed at once.
void PrintJournalLine(const QString& line);
