#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// The folder chooser "Choisissez le dossier", shown modally by the windows
// that need a folder. Protocol: the caller empties ChosenFolder, shows the
// chooser with exec(), and uses ChosenFolder only when it is not empty
// afterwards. Created once at start-up; closing it only hides it.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    // Hands the selected folder back through ChosenFolder and closes.
    void BitBtn1Click();

    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;
};

// The chooser's answer: empty at start, emptied by each caller before it
// opens the chooser, set only by the chooser's button.
extern QString ChosenFolder;
