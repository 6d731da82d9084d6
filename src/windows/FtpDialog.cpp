/*
 * Builds the FTP settings form and keeps its transfer options consistent. The constructor lays out
 * the controls, runs both toggle handlers once to set the starting state, then connects them. From
 * then on each handler may untick the other's box and so set off the other handler, and both work
 * out the fingerprint field's state from the two boxes. Saving reads the fields, protects the
 * password, writes the section, logs the save and closes, in that order.
 */
#include "windows/FtpDialog.h"

#include "controls/DialogLook.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"
#include "windows/Application.h"
#include "windows/Journal.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsFile.h"
#include "windows/SettingsReaders.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Paramètres FTP"));
    DialogLook::MakeFixedDialog(this, 336, 258);

    // Controls parented to the group box are placed relative to it: x 70 in the group is x 78 in
    // the dialog. The widest rows end at 310 of its 320 pixels, for example 70 + 240.
    GroupBox1 = new QGroupBox(QStringLiteral("Transfert FTP"), this);
    GroupBox1->setGeometry(8, 4, 320, 207);

    Label1 = new QLabel(QStringLiteral("Serveur "), GroupBox1);
    Label1->setGeometry(10, 24, 56, 21);
    Eserveur = new QLineEdit(GroupBox1);
    Eserveur->setGeometry(70, 22, 200, 23);
    Eserveur->setPlaceholderText(QStringLiteral("ftp.exemple.fr ou ftp.exemple.fr:2121"));
    Eserveur->setToolTip(QStringLiteral(
        "Nom ou adresse du serveur, suivi au besoin de deux-points et du port (21 sinon) : "
        "ftp.exemple.fr, ftp.exemple.fr:2121, 192.0.2.7:2121 ; une adresse IPv6 entre crochets : "
        "[2001:db8::7] ou [2001:db8::7]:2121"));

    Label2 = new QLabel(QStringLiteral("Identifiant"), GroupBox1);
    Label2->setGeometry(10, 54, 56, 21);
    Eident = new QLineEdit(GroupBox1);
    Eident->setGeometry(70, 52, 100, 23);
    Label3 = new QLabel(QStringLiteral("Passe"), GroupBox1);
    Label3->setGeometry(178, 54, 36, 21);
    Epass = new QLineEdit(GroupBox1);
    Epass->setGeometry(214, 52, 96, 23);
    // Masks the display only: text() still returns what was typed, which BitBtn1Click needs.
    Epass->setEchoMode(QLineEdit::Password);

    Label4 = new QLabel(QStringLiteral("Dossier"), GroupBox1);
    Label4->setGeometry(10, 84, 56, 21);
    Edossier = new QLineEdit(GroupBox1);
    Edossier->setGeometry(70, 82, 240, 23);

    Epassif = new QCheckBox(QStringLiteral("Mode passif"), GroupBox1);
    Epassif->setGeometry(10, 114, 130, 21);
    Epassif->setToolTip(
        QStringLiteral("À cocher quand cet ordinateur est derrière une box ou un pare-feu "
                       "(Torvelle y passe aussi de lui-même quand le serveur refuse le mode actif)"));
    Etls = new QCheckBox(QStringLiteral("Chiffrement (FTPS)"), GroupBox1);
    Etls->setGeometry(160, 114, 150, 21);
    Etls->setToolTip(QStringLiteral(
        "FTP sur TLS explicite : mot de passe et images chiffrés ; le serveur doit le proposer"));

    Label5 = new QLabel(QStringLiteral("Empreinte"), GroupBox1);
    Label5->setGeometry(10, 144, 58, 21);
    Eempreinte = new QLineEdit(GroupBox1);
    Eempreinte->setGeometry(70, 142, 240, 23);
    Eempreinte->setToolTip(
        QStringLiteral("FTPS : empreinte SHA-256 du certificat du serveur, quand aucune autorité "
                       "reconnue ne l'a signé. SFTP : empreinte de la clé du serveur (SHA256:...), "
                       "quand ~/.ssh/known_hosts ne l'a pas (voir l'aide)"));

    Esftp = new QCheckBox(QStringLiteral("SFTP (SSH)"), GroupBox1);
    Esftp->setGeometry(10, 174, 100, 21);
    Esftp->setToolTip(QStringLiteral("Transfert par SFTP, sur SSH, au lieu de FTP : « Serveur » est hôte ou "
                                     "hôte:port (22 par défaut)"));
    Label6 = new QLabel(QStringLiteral("Clé"), GroupBox1);
    Label6->setGeometry(116, 176, 26, 21);
    Ecle = new QLineEdit(GroupBox1);
    Ecle->setGeometry(146, 172, 164, 23);
    Ecle->setToolTip(
        QStringLiteral("Fichier de clé privée OpenSSH (par exemple ~/.ssh/id_ed25519) pour se "
                       "connecter sans le mot de passe ; « Passe » donne alors sa phrase secrète, "
                       "s'il y en a une"));
    DialogLook::MakeBlueCaption(GroupBox1);

    BitBtn1 = new QPushButton(QStringLiteral("Enregistrer et Fermer"), this);
    BitBtn1->setGeometry(76, 218, 185, 33);
    // A push button in a QDialog is auto-default, so without this Enter in a text field could save
    // and close the dialog.
    BitBtn1->setAutoDefault(false);
    DialogLook::MakeSaveButton(BitBtn1);

    // Each call links one pair, so a new field must be linked to both its neighbours. Tab skips
    // whichever fields the handlers have disabled.
    setTabOrder(Eserveur, Eident);
    setTabOrder(Eident, Epass);
    setTabOrder(Epass, Edossier);
    setTabOrder(Edossier, Epassif);
    setTabOrder(Epassif, Etls);
    setTabOrder(Etls, Eempreinte);
    setTabOrder(Eempreinte, Esftp);
    setTabOrder(Esftp, Ecle);
    setTabOrder(Ecle, BitBtn1);

    // Both boxes start unticked and toggled fires only on a change, so without these calls the
    // fingerprint and key fields would start enabled.
    EtlsClick();
    EsftpClick();
    // Unlike clicked, toggled also fires when code calls setChecked, so the enabled fields follow
    // the boxes then too.
    connect(Etls, &QCheckBox::toggled, this, Application::Handler(this, &TForm2::EtlsClick));
    connect(Esftp, &QCheckBox::toggled, this, Application::Handler(this, &TForm2::EsftpClick));
    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TForm2::BitBtn1Click));
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

void TForm2::BitBtn1Click()
{
    // Protected before anything is written, and all keys in one replacement of
    // the file: a missing key or a full disk leaves the file as it was.
    const QString protectedPassword = PasswordProtection().Protect(Epass->text());
    IniFile(SettingsFilePath())
        .WriteSection(QStringLiteral("FTP"), FtpSectionEntries(ReadFtpSettings(), protectedPassword));
    // An exception while protecting or writing skips this line and close(), so the dialog stays
    // open with its fields intact.
    AppendJournalLine(QStringLiteral("Paramètres FTP enregistrés."));
    close();
}

void TForm2::EtlsClick()
{
    // With SFTP ticked, this runs EsftpClick before returning: it frees passive mode and disables
    // the key file. It finds its own box unticked, so it leaves Etls alone and the calls end
    // there.
    if (Etls->isChecked())
        Esftp->setChecked(false);
    // Read after the untick above, so it sees the final state of both boxes.
    const bool fingerprintCounts = Etls->isChecked() || Esftp->isChecked();
    Label5->setEnabled(fingerprintCounts);
    Eempreinte->setEnabled(fingerprintCounts);
}

void TForm2::EsftpClick()
{
    const bool sftp = Esftp->isChecked();
    // The nested EtlsClick finds Etls unticked and leaves Esftp alone, so the sftp value read
    // above still holds.
    if (sftp)
        Etls->setChecked(false);
    Epassif->setEnabled(!sftp);
    Label6->setEnabled(sftp);
    Ecle->setEnabled(sftp);
    const bool fingerprintCounts = Etls->isChecked() || sftp;
    Label5->setEnabled(fingerprintCounts);
    Eempreinte->setEnabled(fingerprintCounts);
}
