#include "windows/FolderChooser.h"

#include "controls/DialogLook.h"
#include "windows/Application.h"

#include <QPushButton>

QString ChosenFolder;

TForm4::TForm4(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choisissez le dossier"));
    DialogLook::MakeFixedDialog(this, 292, 413);

    BitBtn1 = new QPushButton(QStringLiteral("Enregistrer et Fermer"), this);
    BitBtn1->setGeometry(56, 376, 185, 33);
    BitBtn1->setAutoDefault(false);
    DialogLook::MakeSaveButton(BitBtn1);

    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TForm4::BitBtn1Click));
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

void TForm4::BitBtn1Click()
{
    // Until the folder tree is in the window there is no selection, and no
    // selection hands back an empty text.
    ChosenFolder = QString();
    close();
}
