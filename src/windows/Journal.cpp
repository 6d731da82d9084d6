/*
 * Adds a line to the main window's journal and echoes it to the standard streams in a headless
 * run; Form1 must exist in either case.
 */
#include "windows/Journal.h"

#include "windows/Application.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QPlainTextEdit>
#include <cstdio>

void AppendJournalLine(const QString& line, JournalLineKind kind)
{
    Form1->Memo1->appendPlainText(line);
    if (Application::presentation() != Application::Presentation::Headless)
        return;
    // Text and line end share one buffer, so a single fwrite sends both.
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stdout);
    std::fflush(stdout);
    if (kind == JournalLineKind::Alert) {
        std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stderr);
        std::fflush(stderr);
    }
}
