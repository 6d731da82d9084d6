/*
 * Collects the folders and the user name that the namespace and the mount rules depend on.
 * FromEnvironment checks the folders once, whereas MountRules reads the system table again on each
 * call, so an edited table takes effect the next time rules are built.
 */
#include "folders/LinuxShellPlaces.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// stat follows links, so a link to a folder is accepted.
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
    // Left empty otherwise, which is how the namespace knows to refuse the recycle bin.
    if (IsFolder(trash))
        places.trashFolder = trash;
    places.homeFolder = QFile::encodeName(QDir::homePath());
    // The name the desktop mounts media under (/media/USER): the account's,
    // whatever $USER says.
    if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_name != nullptr)
        places.userName = account->pw_name;
    else
        places.userName = qgetenv("USER");
    return places;
}

// The rules hold copies and stay valid after these places are gone.
MountTable::DisplayRules LinuxShellPlaces::MountRules() const
{
    MountTable::DisplayRules rules;
    rules.homeFolder = homeFolder;
    rules.userName = userName;
    rules.systemTable = MountTable::ReadSystemTable(systemTablePath);
    return rules;
}
