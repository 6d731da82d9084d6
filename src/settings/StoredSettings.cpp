/*
 * Translates between the sections FTP, PHOTO and CAMERA of the settings file and the plain
 * settings structures. Reading goes from the file through a size check to its parsed contents,
 * then key by key into one StoredSettings, with passwords opened on the way. Writing goes the
 * other way only as far as lists of entries; the caller protects the password beforehand and
 * stores the entries itself. A key added on one side needs its counterpart on the other, or the
 * setting is lost between save and load.
 */
#include "settings/StoredSettings.h"

#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"

#include <algorithm>

// These values are not the fallbacks for absent keys in StoredSettingsFrom: without a file the
// periods are 10 and 120 with no image limit, while a file lacking those keys gives 1, 10 and
// 1440.
PhotoSettings InitialPhotoSettings()
{
    PhotoSettings initial;
    initial.period1Text = QStringLiteral("10");
    initial.period2Text = QStringLiteral("120");
    initial.maxImagesText = QStringLiteral("0");
    initial.thumbnailWidthText = QStringLiteral("80");
    initial.quality = 85;
    return initial;
}

// The member initializers are the initial values: empty texts and clear ticks.
FtpSettings InitialFtpSettings()
{
    return FtpSettings {};
}

namespace {
// The "Passe" of a section, opened with `protection` into `password` (empty
// when it cannot be opened); answers whether it could be.
bool ReadPassword(const IniContents& ini, const QString& section, const PasswordProtection& protection,
    QString& password)
{
    // An absent "Passe" is read as the empty text, which has no protected prefix and so opens as
    // an empty password instead of counting as unreadable.
    const std::optional<QString> opened
        = protection.Unprotect(ini.ReadString(section, QStringLiteral("Passe"), QString()));
    password = opened.value_or(QString());
    return opened.has_value();
}
} // namespace

// An unreadable password does not stop the load: its flag is set, the password stays empty and the
// remaining keys are still read.
StoredSettings StoredSettingsFrom(
    const IniContents& ini, const QString& baseFolder, const PasswordProtection& protection)
{
    StoredSettings stored;
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");

    const QString ftp = QStringLiteral("FTP");
    FtpSettings& f = stored.ftp;
    f.server = ini.ReadString(ftp, QStringLiteral("Serveur"), QString());
    f.user = ini.ReadString(ftp, QStringLiteral("Identifiant"), QString());
    stored.passwordUnreadable = !ReadPassword(ini, ftp, protection, f.password);
    f.folder = ini.ReadString(ftp, QStringLiteral("Dossier"), QString());
    // A tick is set only by the exact text "1"; "true" or "01" reads as clear. The other ticks
    // below follow the same rule.
    f.passive = ini.ReadString(ftp, QStringLiteral("Passif"), zero) == one;
    f.tls = ini.ReadString(ftp, QStringLiteral("TLS"), zero) == one;
    f.fingerprint = ini.ReadString(ftp, QStringLiteral("Empreinte"), QString());
    f.sftp = ini.ReadString(ftp, QStringLiteral("SFTP"), zero) == one;
    f.keyFile = ini.ReadString(ftp, QStringLiteral("Clé"), QString());

    const QString photo = QStringLiteral("PHOTO");
    PhotoSettings& p = stored.photo;
    p.thumbnailWidthText = ini.ReadString(photo, QStringLiteral("vignettes"), QStringLiteral("80"));
    p.period1Text = ini.ReadString(photo, QStringLiteral("période1"), QStringLiteral("1"));
    p.period2Text = ini.ReadString(photo, QStringLiteral("période2"), QStringLiteral("10"));
    p.maxImagesText = ini.ReadString(photo, QStringLiteral("Images_max"), QStringLiteral("1440"));
    p.publishByFtp = ini.ReadString(photo, QStringLiteral("Image_FTP"), zero) == one;
    p.copyToNetwork = ini.ReadString(photo, QStringLiteral("Image_LAN"), zero) == one;
    p.storeByFtp = ini.ReadString(photo, QStringLiteral("Stockage_FTP"), zero) == one;
    p.storeToNetwork = ini.ReadString(photo, QStringLiteral("Stockage_LAN"), zero) == one;
    // An absent folder key falls back to the base folder, but a key present with an empty value is
    // a different case from an absent one.
    p.networkFolder = ini.ReadString(photo, QStringLiteral("Dossier"), baseFolder);
    // The file can be edited by hand, so the number is forced into the range PhotoSettings
    // promises: 0 becomes 1 and 250 becomes 100.
    p.quality = std::clamp(ini.ReadInteger(photo, QStringLiteral("Qualité"), 85), 1, 100);
    p.motionMode = ini.ReadString(photo, QStringLiteral("Détection"), zero) == one;
    // The one tick whose fallback is set, matching the initial value of catchUp, so a file without
    // this key keeps catching up.
    p.catchUp = ini.ReadString(photo, QStringLiteral("Rattrapage"), one) == one;

    const QString camera = QStringLiteral("CAMERA");
    CameraSettings& c = stored.camera;
    c.address = ini.ReadString(camera, QStringLiteral("Adresse"), QString());
    c.user = ini.ReadString(camera, QStringLiteral("Identifiant"), QString());
    stored.cameraPasswordUnreadable = !ReadPassword(ini, camera, protection, c.password);
    return stored;
}

StoredSettingsRead ReadStoredSettings(
    const QString& path, const QString& baseFolder, const PasswordProtection& protection)
{
    StoredSettingsRead read;
    const IniFile file(path);
    // The outcome is still NoFile here and the settings are merely default-constructed, with empty
    // period texts; a caller wanting usable values without a file takes them from
    // InitialPhotoSettings and InitialFtpSettings.
    if (!file.Exists())
        return read;
    qint64 size = 0;
    // A result without contents is reported as a file that is too large, with the size in the
    // refusal text.
    const std::optional<IniContents> contents = file.ReadWithinLimit(size);
    if (!contents) {
        read.outcome = StoredSettingsRead::Outcome::Refused;
        read.refusal = IniFile::TooLargeText(path, size);
        return read;
    }
    read.outcome = StoredSettingsRead::Outcome::Loaded;
    read.settings = StoredSettingsFrom(*contents, baseFolder, protection);
    return read;
}

namespace {
// Writes the same "1" that StoredSettingsFrom compares against, so a tick survives a save and a
// load.
QString Tick(bool ticked)
{
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

// The password member of the structure is not used here; only the protected text passed beside it
// reaches the entries, so the clear password stays out of them.
std::vector<IniFile::Entry> FtpSectionEntries(const FtpSettings& ftp, const QString& protectedPassword)
{
    return {
        { QStringLiteral("Serveur"), ftp.server },
        { QStringLiteral("Identifiant"), ftp.user },
        { QStringLiteral("Passe"), protectedPassword },
        { QStringLiteral("Dossier"), ftp.folder },
        { QStringLiteral("Passif"), Tick(ftp.passive) },
        { QStringLiteral("TLS"), Tick(ftp.tls) },
        { QStringLiteral("Empreinte"), ftp.fingerprint },
        { QStringLiteral("SFTP"), Tick(ftp.sftp) },
        { QStringLiteral("Clé"), ftp.keyFile },
    };
}

// As with the FTP entries, camera.password is ignored in favour of the protected text.
std::vector<IniFile::Entry> CameraSectionEntries(const CameraSettings& camera, const QString& protectedPassword)
{
    return {
        { QStringLiteral("Adresse"), camera.address },
        { QStringLiteral("Identifiant"), camera.user },
        { QStringLiteral("Passe"), protectedPassword },
    };
}

// The four FTP and LAN ticks are written with lower-case endings while StoredSettingsFrom asks for
// upper-case ones, so their round trip relies on a key lookup that ignores case.
std::vector<IniFile::Entry> PhotoSectionEntries(const PhotoSettings& photo)
{
    return {
        { QStringLiteral("vignettes"), photo.thumbnailWidthText },
        { QStringLiteral("période1"), photo.period1Text },
        { QStringLiteral("période2"), photo.period2Text },
        { QStringLiteral("Image_ftp"), Tick(photo.publishByFtp) },
        { QStringLiteral("Image_lan"), Tick(photo.copyToNetwork) },
        { QStringLiteral("Stockage_ftp"), Tick(photo.storeByFtp) },
        { QStringLiteral("Stockage_lan"), Tick(photo.storeToNetwork) },
        { QStringLiteral("Images_max"), photo.maxImagesText },
        { QStringLiteral("Dossier"), photo.networkFolder },
        { QStringLiteral("Qualité"), QString::number(photo.quality) },
        { QStringLiteral("Détection"), Tick(photo.motionMode) },
        { QStringLiteral("Rattrapage"), Tick(photo.catchUp) },
    };
}
