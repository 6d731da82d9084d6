#pragma once

#include "folders/MountTable.h"

#include <QByteArray>

// Where the Linux namespace finds its special folders, the mount table and
// the rules of what the computer shows. Paths are the file system's bytes.
struct LinuxShellPlaces {
    QByteArray desktopFolder; // the XDG desktop folder, or the home folder when there is none
    QByteArray trashFolder; // the XDG trash ($XDG_DATA_HOME/Trash); empty when there is none
    QByteArray mountInfoPath = "/proc/self/mountinfo";
    QByteArray byLabelFolder = "/dev/disk/by-label";
    QByteArray systemTablePath = "/etc/fstab";
    QByteArray homeFolder; // the mounts below it are places of the computer
    QByteArray userName; // as are those below /media/USER and /run/media/USER

    // The places of the user running the program, read from the
    // environment now ($HOME, $XDG_CONFIG_HOME/user-dirs.dirs,
    // $XDG_DATA_HOME, the user's name in the password database).
    static LinuxShellPlaces FromEnvironment();

    // What the computer shows, with the system table read now.
    MountTable::DisplayRules MountRules() const;
};
