/*
 * Shows messages and errors either in Qt message boxes or, when headless, on standard error. The
 * choice is one value for the whole program, read afresh at each message, so setPresentation has
 * to come before the first message it should affect.
 */
#include "platform/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <stdexcept>

namespace Application
{
namespace
{
Presentation currentPresentation = Presentation::Windows;

void PrintToStandardError(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
}
} // namespace

QString Title()
{
    return QString::fromUtf8(TitleUtf8);
}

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
    if (currentPresentation == Presentation::Headless) {
        PrintToStandardError(text);
        return;
    }
    // With no active window either, the parent stays null and the box opens as a window of its
    // own.
    if (parent == nullptr)
        parent = QApplication::activeWindow();
    QMessageBox::information(parent, Title(), text, QMessageBox::Ok);
}

void HandleException(std::exception_ptr error)
{
    QString text;
    // Rethrowing is the way to reach the exception's type and text; error must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Erreur inconnue");
    }
    if (currentPresentation == Presentation::Headless) {
        PrintToStandardError(text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), Title(), text, QMessageBox::Ok);
}
} // namespace Application
