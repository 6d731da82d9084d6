#pragma once

#include <QByteArray>

// Where the Linux namespace finds its special folders and the mount table.
// Paths are the file system's bytes.
struct LinuxShellPlaces {
    QByteArray desktopFolder; // the XDG desktop folder, or the home folder when there is none
    QByteArray trashFolder; // the XDG trash ($XDG_DATA_HOME/Trash); empty when there is none
    QByteArray mountInfoPath = "/proc/self/mountinfo";
    QByteArray byLabelFolder = "/dev/disk/by-label";

    // The places of the user running the program, read from the
    // environment now ($HOME, $XDG_CONFIG_HOME/user-dirs.dirs,
    // $XDG_DATA_HOME).
    static LinuxShellPlaces FromEnvironment();
};
