/*
 * Shows messages and errors as Qt message boxes or as lines on standard error, as one program-wide
 * setting decides. HandleException reduces an exception to its text and leaves the showing to
 * ShowError.
 */
#include "windows/Application.h"

#include "controls/DialogLook.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <stdexcept>

namespace Application {
namespace {
Presentation currentPresentation = Presentation::Windows;

void PrintToStandardError(const QString& text)
{
    // Held in a variable so that the bytes outlive the constData pointer passed to fprintf.
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
}
} // namespace

void setPresentation(Presentation presentation)
{
    currentPresentation = presentation;
}

Presentation presentation()
{
    return currentPresentation;
}

void ShowMessage(const QString& text, QWidget* parent)
{
    ShowMessage(text, DialogLook::Title(), parent);
}

void ShowMessage(const QString& text, const QString& caption, QWidget* parent)
{
    if (currentPresentation == Presentation::Headless) {
        PrintToStandardError(text);
        return;
    }
    // The active window may also be null, in which case the box has no parent.
    if (parent == nullptr)
        parent = QApplication::activeWindow();
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

void HandleException(std::exception_ptr error)
{
    QString text;
    try {
        // The pointer must hold an exception; rethrowing it lets the catch clauses sort it by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // Anything not derived from std::exception offers no what() to read.
        text = QStringLiteral("Erreur inconnue");
    }
    ShowError(text);
}

void ShowError(const QString& text)
{
    if (currentPresentation == Presentation::Headless) {
        PrintToStandardError(text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), DialogLook::Title(), text, QMessageBox::Ok);
}
} // namespace Application
