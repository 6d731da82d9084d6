/*
 * Reads the settings file in one go, then pushes its values into the widgets of Form2 and Form3,
 * which must both exist by then. No field is touched before the outcome is known to be Loaded. The
 * setters set off the dialogs' own change rules, so the order of the writes matters wherever one
 * field's rule alters another field.
 */
#include "windows/SettingsLoad.h"

#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"
#include "windows/Application.h"
#include "windows/FtpDialog.h"
#include "windows/Journal.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsFile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

void LoadSettingsFile()
{
    const StoredSettingsRead read = ReadStoredSettings(SettingsFilePath(), BaseFolder, PasswordProtection());
    switch (read.outcome) {
    case StoredSettingsRead::Outcome::NoFile:
        return;
    case StoredSettingsRead::Outcome::Refused:
        // A foreseen refusal: the fields keep their values and the file its bytes.
        Application::ShowMessage(read.refusal);
        return;
    case StoredSettingsRead::Outcome::Loaded:
        break;
    }

    const FtpSettings& ftp = read.settings.ftp;
    Form2->Eserveur->setText(ftp.server);
    Form2->Eident->setText(ftp.user);
    Form2->Epass->setText(ftp.password);
    // Only a notice: the fields after the password are loaded as usual.
    if (read.settings.passwordUnreadable) {
        AppendJournalLine(QStringLiteral("Le mot de passe FTP enregistré ne peut pas être relu : "
                                         "saisissez-le de nouveau dans Paramètres FTP."));
    }
    Form2->Edossier->setText(ftp.folder);
    Form2->Epassif->setChecked(ftp.passive);
    Form2->Etls->setChecked(ftp.tls);
    Form2->Eempreinte->setText(ftp.fingerprint);
    // After "TLS": ticking SFTP clears it, as the file's "SFTP=1" makes it count for nothing.
    Form2->Esftp->setChecked(ftp.sftp);
    Form2->Ecle->setText(ftp.keyFile);

    const PhotoSettings& photo = read.settings.photo;
    Form3->Evignettes->setText(photo.thumbnailWidthText);
    Form3->Eperiode1->setText(photo.period1Text);
    Form3->Eperiode2->setText(photo.period2Text);
    // Setting Eperiode2 just above can run its rule, which computes a new Emax. The stored maximum
    // has to follow it, or a maximum the user had chosen would be lost at each load.
    Form3->Emax->setText(photo.maxImagesText);
    Form3->Eftp->setChecked(photo.publishByFtp);
    Form3->Elan->setChecked(photo.copyToNetwork);
    Form3->EsFTP->setChecked(photo.storeByFtp);
    Form3->ESLan->setChecked(photo.storeToNetwork);
    Form3->Edossier->setText(photo.networkFolder);
    // TB would cut a value outside its range of 1 to 100, so that 0 becomes 1.
    Form3->TB->setValue(photo.quality);
    Form3->Emouv->setChecked(photo.motionMode);
    Form3->Erattrapage->setChecked(photo.catchUp);

    // Whether or not the ticks changed, and so whether their own rules ran.
    Form3->ESLanClick();
    Form3->EmouvClick();
}
