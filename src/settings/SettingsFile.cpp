/*
 * Appends the file name straight to BaseFolder, adding no path separator.
 */
#include "settings/SettingsFile.h"

#include "app/Forms.h"

QString SettingsFilePath()
{
    return BaseFolder + QStringLiteral("torvelle.ini");
}
