#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The photo dialog "Photographies". Its fields are the live photo settings:
// every reader takes them as they stand, saved or not. Created once at
// start-up and only hidden by its close box; shown modally from the main
// window's menu. The change rules below run on every change of their field,
// by the user or by the program (the settings load sets the same fields).
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // "Enregistrer et Fermer": writes section "PHOTO" of torvelle.ini, adds a
    // journal line and closes.
    void BitBtn1Click();
    // Emax := one day's worth of pictures at the archive period of Eperiode2.
    void Eperiode2Change();
    // The quality label and the track bar's hint follow its position.
    void TBChange();
    // The network folder can be chosen only while ESLan is ticked.
    void ESLanClick();
    // Eperiode1 is of no use in motion mode.
    void EmouvClick();
    // Chooses the network folder with the folder chooser.
    void BdossierClick();
    // The capture driver's format and source dialogs.
    void Button3Click();
    void Button4Click();

    QGroupBox* GroupBox2;
    QLabel* Label9;
    QCheckBox* Emouv;
    QLabel* Label1;
    QLineEdit* Eperiode1;
    QLabel* Label2;
    QCheckBox* Eftp;
    QCheckBox* Elan;

    QGroupBox* GroupBox1;
    QLabel* Label3;
    QLineEdit* Eperiode2;
    QLabel* Label4;
    QLabel* Label6;
    QLineEdit* Evignettes;
    QLabel* Label7;
    QLabel* Label8;
    QLineEdit* Emax;
    QLabel* Label10;
    QLabel* Label11;
    QFrame* Bevel1;
    QCheckBox* EsFTP;
    QCheckBox* ESLan;
    QPushButton* Bdossier;
    QLabel* Label12;
    QLineEdit* Edossier;
    // Pairs a destination did not receive are sent again when it works again.
    QCheckBox* Erattrapage;

    QPushButton* Button3;
    QPushButton* Button4;

    QFrame* Bevel2;
    QLabel* Label5;
    QSlider* TB;
    QLabel* Label13;
    QLabel* Label14;

    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;
};
