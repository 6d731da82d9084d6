#pragma once

#include "run/RunHost.h"

#include <QString>

// The journal of a run keeps its newest lines only, so that a run of weeks
// does not grow without bound.
inline constexpr int JournalMaxLines = 100000;

// The program's one way to add a journal line, for the runs and for the
// settings: appends the line at the end of the main window's journal (Memo1)
// and, when the program runs headless, also writes it to standard output in
// UTF-8, flushed at once; an alert goes to standard error as well, where the
// errors are.
void AppendJournalLine(const QString& line, JournalLineKind kind = JournalLineKind::Information);
