#include "folders/LinuxShellPlaces.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {
bool IsFolder(const QByteArray& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}
} // namespace

LinuxShellPlaces LinuxShellPlaces::FromEnvironment()
{
    LinuxShellPlaces places;
    // QStandardPaths reads $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DESKTOP_DIR)
    // and falls back on ~/Desktop.
    places.desktopFolder
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (!IsFolder(places.desktopFolder))
        places.desktopFolder = QFile::encodeName(QDir::homePath());
    const QByteArray trash
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
    if (IsFolder(trash))
        places.trashFolder = trash;
    return places;
}
