/*
 * Builds the path afresh at each call, so BaseFolder must be set first.
 */
#include "windows/SettingsFile.h"

#include "windows/ProgramWindows.h"

QString SettingsFilePath()
{
    return BaseFolder + QStringLiteral("torvelle.ini");
}
