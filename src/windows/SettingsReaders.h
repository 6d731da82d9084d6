#pragma once

#include "settings/SettingsViews.h"

// The FTP and photo dialogs' fields as they stand now (Form2 and Form3 must
// exist). The windows call these at the moment of use and hand the structs to
// the core.
FtpSettings ReadFtpSettings();
PhotoSettings ReadPhotoSettings();
