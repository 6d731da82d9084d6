#include "windows/SettingsLoad.h"

#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "windows/FtpDialog.h"
#include "windows/Journal.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsFile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <optional>

void LoadSettingsFile()
{
    const IniFile ini(SettingsFilePath());
    if (!ini.Exists())
        return;

    const QString ftp = QStringLiteral("FTP");
    Form2->Eserveur->setText(ini.ReadString(ftp, QStringLiteral("Serveur"), QString()));
    Form2->Eident->setText(ini.ReadString(ftp, QStringLiteral("Identifiant"), QString()));
    const std::optional<QString> password
        = PasswordProtection().Unprotect(ini.ReadString(ftp, QStringLiteral("Passe"), QString()));
    Form2->Epass->setText(password.value_or(QString()));
    if (!password) {
        AppendJournalLine(QStringLiteral("Le mot de passe FTP enregistré ne peut pas être relu : "
                                         "saisissez-le de nouveau dans Paramètres FTP."));
    }
    Form2->Edossier->setText(ini.ReadString(ftp, QStringLiteral("Dossier"), QString()));
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");
    Form2->Epassif->setChecked(ini.ReadString(ftp, QStringLiteral("Passif"), zero) == one);
    Form2->Etls->setChecked(ini.ReadString(ftp, QStringLiteral("TLS"), zero) == one);
    Form2->Eempreinte->setText(ini.ReadString(ftp, QStringLiteral("Empreinte"), QString()));

    const QString photo = QStringLiteral("PHOTO");
    Form3->Evignettes->setText(ini.ReadString(photo, QStringLiteral("vignettes"), QStringLiteral("80")));
    Form3->Eperiode1->setText(ini.ReadString(photo, QStringLiteral("période1"), QStringLiteral("1")));
    Form3->Eperiode2->setText(ini.ReadString(photo, QStringLiteral("période2"), QStringLiteral("10")));
    Form3->Emax->setText(ini.ReadString(photo, QStringLiteral("Images_max"), QStringLiteral("1440")));
    Form3->Eftp->setChecked(ini.ReadString(photo, QStringLiteral("Image_FTP"), zero) == one);
    Form3->Elan->setChecked(ini.ReadString(photo, QStringLiteral("Image_LAN"), zero) == one);
    Form3->EsFTP->setChecked(ini.ReadString(photo, QStringLiteral("Stockage_FTP"), zero) == one);
    Form3->ESLan->setChecked(ini.ReadString(photo, QStringLiteral("Stockage_LAN"), zero) == one);
    Form3->Edossier->setText(ini.ReadString(photo, QStringLiteral("Dossier"), BaseFolder));
    Form3->TB->setValue(std::clamp(ini.ReadInteger(photo, QStringLiteral("Qualité"), 85), 1, 100));
    Form3->Emouv->setChecked(ini.ReadString(photo, QStringLiteral("Détection"), zero) == one);

    // Whether or not the ticks changed, and so whether their own rules ran.
    Form3->ESLanClick();
    Form3->EmouvClick();
}
