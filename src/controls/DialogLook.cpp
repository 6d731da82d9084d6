#include "controls/DialogLook.h"

#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace DialogLook {
namespace {
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);
} // namespace

QString Title()
{
    return QStringLiteral("TORVELLE");
}

void MakeFixedDialog(QDialog* dialog, int clientWidth, int clientHeight)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(clientWidth, clientHeight);
    // The dialogs' controls are placed for an 11-pixel "MS Sans Serif", the
    // desktop's sans-serif font here.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    dialog->setFont(font);
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void MakeBlueCaption(QGroupBox* group)
{
    // The caption takes the group's text colour, which its controls would
    // inherit: they get the dialog's own colour back (call once the group's
    // controls exist).
    const QColor usual = group->palette().color(QPalette::WindowText);
    QPalette palette = group->palette();
    palette.setColor(QPalette::WindowText, Blue);
    group->setPalette(palette);
    for (QWidget* control : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QPalette own = control->palette();
        own.setColor(QPalette::WindowText, usual);
        control->setPalette(own);
    }
}

void MakeBlueText(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, Blue);
    palette.setColor(QPalette::WindowText, Blue);
    widget->setPalette(palette);
}

void MakeSaveButton(QPushButton* button)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Green);
    button->setPalette(palette);
}
} // namespace DialogLook
