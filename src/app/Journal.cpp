/*
 * Adds a line to the window's journal and, when the presentation is headless, passes it to the
 * writer that encodes it and ends it with a newline.
 */
#include "app/Journal.h"

#include "app/Unit1.h"
#include "platform/Application.h"

#include <QPlainTextEdit>
#include <cstdio>

void AppendJournalLine(TForm1* form, const QString& line)
{
    form->Memo1->appendPlainText(line);
    if (Application::presentation() == Application::Presentation::Headless)
        PrintJournalLine(line);
}

void PrintJournalLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}
