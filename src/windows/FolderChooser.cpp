#include "windows/FolderChooser.h"

#include "controls/DialogLook.h"
#include "controls/FolderTree.h"
#include "windows/Application.h"

#include <QPushButton>

QString ChosenFolder;

TForm4::TForm4(std::shared_ptr<ShellNamespace> shell, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choisissez le dossier"));
    DialogLook::MakeFixedDialog(this, 292, 413);

    FT = new TFolderTree(std::move(shell), this);
    FT->setGeometry(8, 8, 281, 361);
    FT->setIndent(21);
    FT->setErrorHandler(&Application::HandleException);
    // The window's properties come in this order: the tree is built before it
    // has any option, and the network node then comes last among the root's
    // children. A refused registration is reported here, once; the tree is
    // built and active all the same, and gets its options.
    Application::Guard([this] { FT->setActive(true); });
    FT->setFolderOptions({ foNetworkNeighborhood });

    BitBtn1 = new QPushButton(QStringLiteral("Enregistrer et Fermer"), this);
    BitBtn1->setGeometry(56, 376, 185, 33);
    BitBtn1->setAutoDefault(false);
    DialogLook::MakeSaveButton(BitBtn1);
    setTabOrder(FT, BitBtn1);

    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TForm4::BitBtn1Click));
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

void TForm4::BitBtn1Click()
{
    ChosenFolder = FT->GetSelectedPath();
    close();
}
