/*
 * Gives dialogs and their widgets a common look through free functions that keep no state and act
 * only on the widget passed in.
 */
#include "settings/DialogLook.h"

#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace DialogLook {
namespace {
const QColor blue(0, 0, 255);
const QColor green(0, 128, 0);
} // namespace

void MakeFixedDialog(QDialog* dialog, int clientWidth, int clientHeight)
{
    // CustomizeWindowHint turns off the default title bar hints, so the dialog gets the buttons
    // listed here and no minimise or maximise button.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(clientWidth, clientHeight);
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The frame includes the title bar and borders, and move() places the frame's corner, so the
    // whole window is centred, not just its client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void MakeBlueCaption(QGroupBox* group)
{
    // Style sheets do not pass colours on to child widgets, so only the
    // caption turns blue.
    group->setStyleSheet(QStringLiteral("QGroupBox { color: rgb(0, 0, 255); }"));
}

void MakeBlueText(QWidget* widget)
{
    QPalette palette = widget->palette();
    // Text colours entry fields and WindowText labels, so both are set.
    palette.setColor(QPalette::Text, blue);
    palette.setColor(QPalette::WindowText, blue);
    widget->setPalette(palette);
}

void MakeSaveButton(QPushButton* button)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, green);
    button->setPalette(palette);
}
} // namespace DialogLook
