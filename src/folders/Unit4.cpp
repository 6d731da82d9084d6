/*
 * Builds a fixed-size dialog with one button, centres it on its screen when it is shown, and on a
 * click empties the global ChosenFolder and closes.
 */
#include "folders/Unit4.h"

#include "platform/Application.h"

#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

QString ChosenFolder;

TForm4::TForm4(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choisissez le dossier"));
    // CustomizeWindowHint drops the default title-bar hints, so the ones wanted are listed here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(292, 413);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setStyleHint(QFont::SansSerif);
    // A size in pixels keeps the text in step with the fixed pixel geometry, whatever the screen's
    // resolution.
    windowFont.setPixelSize(11);
    setFont(windowFont);

    BitBtn1 = new QPushButton(QStringLiteral("Enregistrer et Fermer"), this);
    BitBtn1->setGeometry(56, 376, 185, 33);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press this
    // one.
    BitBtn1->setAutoDefault(false);
    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPixelSize(16);
    buttonFont.setBold(true);
    BitBtn1->setFont(buttonFont);
    QPalette palette = BitBtn1->palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 128, 0));
    BitBtn1->setPalette(palette);

    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TForm4::BitBtn1Click));
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* shown = screen()) {
        // The frame includes the title bar, and move() places the frame's corner, so the whole
        // window ends up centred.
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm4::BitBtn1Click()
{
    // Until the folder tree is in the window there is no selection, and no
    // selection hands back an empty text.
    ChosenFolder = QString();
    close();
}
