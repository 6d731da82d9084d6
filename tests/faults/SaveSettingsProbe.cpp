// One save of a settings dialog, as its "Enregistrer et Fermer" button writes
// it, for the fault-injection script inject-settings-save.sh:
//
//   fault_probe_settings_save FOLDER ftp|photo
//
// writes the FTP or the photo section of FOLDER/torvelle.ini with the
// dialog's keys and fixed values, and shows the error as the program's handler
// does: its text alone on standard error. Exit status 0 whether or not the
// save failed (the script judges the file), 2 on a wrong command line.

#include "platform/Exception.h"
#include "settings/IniFile.h"
#include "settings/StoredSettings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "ftp") != 0 && std::strcmp(argv[2], "photo") != 0)) {
        std::fprintf(stderr, "usage: fault_probe_settings_save FOLDER ftp|photo\n");
        return 2;
    }
    IniFile ini(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/torvelle.ini"));
    try {
        if (std::strcmp(argv[2], "ftp") == 0) {
            FtpSettings ftp;
            ftp.server = QStringLiteral("ftp.exemple.fr");
            ftp.user = QStringLiteral("Jérôme");
            ftp.folder = QStringLiteral("/www/caméra");
            ftp.passive = true;
            ini.WriteSection(QStringLiteral("FTP"), FtpSectionEntries(ftp, QString()));
        } else {
            PhotoSettings photo;
            photo.thumbnailWidthText = QStringLiteral("120");
            photo.period1Text = QStringLiteral("5");
            photo.period2Text = QStringLiteral("300");
            photo.maxImagesText = QStringLiteral("288");
            photo.publishByFtp = true;
            photo.storeToNetwork = true;
            photo.networkFolder = QStringLiteral("/srv/partage/été");
            photo.quality = 77;
            ini.WriteSection(QStringLiteral("PHOTO"), PhotoSectionEntries(photo));
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 0;
}
