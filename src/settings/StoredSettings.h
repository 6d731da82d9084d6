#pragma once

#include "settings/IniContents.h"
#include "settings/IniFile.h"
#include "settings/SettingsViews.h"

#include <QString>
#include <optional>
#include <vector>

class PasswordProtection;

// What the load of torvelle.ini puts into the dialogs' fields, read from the
// file in one pass: the FTP section into an FtpSettings, the photo section into
// a PhotoSettings, with the load's defaults for absent keys and the quality
// brought into 1 to 100. The window part (windows/SettingsLoad.h) then sets the
// fields from it in the load's order.
struct StoredSettings {
    FtpSettings ftp;
    // The stored "Passe" is in the protected form and could not be opened (no
    // key, another user's key, damaged): ftp.password is then empty.
    bool passwordUnreadable = false;
    PhotoSettings photo;
    // The section [CAMERA]; its protected "Passe" that could not be opened
    // leaves camera.password empty and says so.
    CameraSettings camera;
    bool cameraPasswordUnreadable = false;

    friend bool operator==(const StoredSettings&, const StoredSettings&) = default;
};

// How a load went: the settings, or no file (nothing to load, nothing to
// report), or a file refused without being read, with the reason in French.
struct StoredSettingsRead {
    enum class Outcome { Loaded, NoFile, Refused };
    Outcome outcome = Outcome::NoFile;
    StoredSettings settings; // with Loaded
    QString refusal; // with Refused
};

// The settings that hold when no settings file exists: the initial values of
// the dialogs' fields.
PhotoSettings InitialPhotoSettings();
FtpSettings InitialFtpSettings();

// Reads the settings file at path; baseFolder is the default of the network
// folder. The password is opened with `protection`, which never creates a key.
StoredSettingsRead ReadStoredSettings(
    const QString& path, const QString& baseFolder, const PasswordProtection& protection);

// The same, from the file's bytes, for a file already read (and for the fuzzer).
StoredSettings StoredSettingsFrom(
    const IniContents& contents, const QString& baseFolder, const PasswordProtection& protection);

// The entries of the FTP dialog's save, in its order, with the password already
// in its protected form (PasswordProtection::Protect).
std::vector<IniFile::Entry> FtpSectionEntries(const FtpSettings& ftp, const QString& protectedPassword);

// The entries of the section [CAMERA], the password already in its protected
// form (PasswordProtection::Protect).
std::vector<IniFile::Entry> CameraSectionEntries(
    const CameraSettings& camera, const QString& protectedPassword);

// The entries of the photo dialog's save, in its order: its keys as the save
// writes them, ticks as "1" or "0", the quality as a decimal integer.
std::vector<IniFile::Entry> PhotoSectionEntries(const PhotoSettings& photo);
