#pragma once

#include <QString>

// The settings file's full path, BaseFolder + "torvelle.ini". Always by its
// full path: the current directory moves during a copy to the network folder.
QString SettingsFilePath();
