#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The FTP dialog "Paramètres FTP". Its fields are the live FTP settings: every
// reader takes them as they stand, saved or not. Created once at start-up and
// only hidden by its close box; shown modally from the main window's menu.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // "Enregistrer et Fermer": writes section "FTP" of torvelle.ini (the
    // password in its protected form), adds a journal line and closes.
    void BitBtn1Click();
    // One way at a time: ticking "Chiffrement (FTPS)" clears "SFTP (SSH)". The
    // fingerprint counts under TLS and SFTP: its field is enabled exactly then.
    void EtlsClick();
    // Ticking "SFTP (SSH)" clears "Chiffrement (FTPS)" and leaves passive mode aside (its
    // tick is disabled and kept); the key file counts only under SFTP.
    void EsftpClick();

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Eserveur;
    QLineEdit* Eident;
    QLineEdit* Epass;
    QLineEdit* Edossier;
    QCheckBox* Epassif; // "Mode passif"
    QCheckBox* Etls; // "Chiffrement (FTPS)"
    QLabel* Label5;
    QLineEdit* Eempreinte; // the server certificate's or host key's SHA-256 fingerprint
    QCheckBox* Esftp; // "SFTP (SSH)"
    QLabel* Label6;
    QLineEdit* Ecle; // the private key file for SFTP
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;
};
