#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QPushButton;
class ShellNamespace;
class TFolderTree;

// The folder chooser "Choisissez le dossier", shown modally by the windows
// that need a folder. Protocol: the caller empties ChosenFolder, shows the
// chooser with exec(), and uses ChosenFolder only when it is not empty
// afterwards. Created once at start-up; closing it only hides it, so its tree
// keeps its expanded folders and its selection from one opening to the next.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    // Makes the chooser hidden, with its tree over shell already built and
    // following the changes on disk. A namespace that refuses the change
    // notifications is reported once, through the application's error
    // handler; the tree is usable all the same.
    explicit TForm4(std::shared_ptr<ShellNamespace> shell, QWidget* parent = nullptr);

    // Hands the selected folder back through ChosenFolder (an empty text for
    // no selection or a node that is no folder) and closes.
    void BitBtn1Click();

    TFolderTree* FT;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;
};

// The chooser's answer: empty at start, emptied by each caller before it
// opens the chooser, set only by the chooser's button. A path is an exact text
// (settings/PathText.h): PathText::ToBytes gives the folder's bytes.
extern QString ChosenFolder;
