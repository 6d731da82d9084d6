/*
 * Writes through Form1's memo, so Form1 must exist before a call.
 */
#include "settings/SettingsJournal.h"

#include "app/Forms.h"
#include "app/Unit1.h"

#include <QPlainTextEdit>

void AppendSettingsJournalLine(const QString& line)
{
    Form1->Memo1->appendPlainText(line);
}
