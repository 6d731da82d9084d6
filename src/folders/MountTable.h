#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <vector>

// The mounted file systems as the kernel's mount table lists them
// (/proc/self/mountinfo), sorted into what the folder tree shows: the
// computer's places as a desktop's file manager shows them, the network
// mounts, and the rest (proc, sysfs, cgroups, tmpfs under /run, snaps,
// /boot...), which it leaves out. Reading the table never touches the mounted
// file systems themselves, so a dead network mount cannot block it.
namespace MountTable {
enum class MountClass {
    Virtual, // a kernel or runtime file system: not shown
    Local, // a disk of the computer, shown
    Removable, // a disk mounted under /media or /run/media, shown
    Network, // a network share: cifs, nfs, sshfs, gvfs...
    Hidden, // a disk of the computer that the desktop leaves out (see ShownOnComputer)
};

// A line of the system's table of file systems (/etc/fstab): where it mounts
// and its options ("defaults", "x-gvfs-show"...).
struct SystemTableEntry {
    QByteArray mountPoint; // escapes of the table decoded, no trailing "/"
    QList<QByteArray> options;
};
// Parses the text of an fstab file; comments, blank and malformed lines are
// skipped.
std::vector<SystemTableEntry> ParseSystemTable(const QByteArray& text);

// Whose desktop the computer is shown on, and how its administrator marked
// the mounts: what ShownOnComputer needs beside the mount itself.
struct DisplayRules {
    QByteArray homeFolder; // mounts below it are shown
    QByteArray userName; // mounts below /media/USER and /run/media/USER are shown
    std::vector<SystemTableEntry> systemTable;
};

struct MountEntry {
    QByteArray mountPoint; // absolute path, escapes of the table decoded
    QByteArray fileSystemType; // "ext4", "nfs4", "fuse.sshfs"...
    QByteArray source; // "/dev/sda1", "nas:/export"...
    MountClass mountClass = MountClass::Virtual;
    QString label; // the file system's label, empty when it has none
};

// Parses the text of a mountinfo file: one entry per mount point, where a
// mount point mounted twice keeps the place of its first line and the
// values of its last (the one that is visible). Malformed lines are skipped.
// A disk that rules do not show is Hidden.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text, const DisplayRules& rules);

// What a file system of that type mounted there is (never Hidden: that
// depends on the rules too).
MountClass Classify(const QByteArray& fileSystemType, const QByteArray& mountPoint);

// Whether the computer shows a disk (a Local or Removable entry), with the
// rules of the desktops' file managers: the root file system always; a mount
// the system table marks x-gvfs-show, and never one it marks x-gvfs-hide;
// never /boot, /snap or anything below them, an image mounted through a loop
// device, or a mount whose path has a dot folder in it; then the mounts below
// the home folder, below /media/USER or /run/media/USER, and those right
// below /media or /run/media; nothing else.
bool ShownOnComputer(const MountEntry& entry, const DisplayRules& rules);

// The computer's file systems in the order shown: "/" first, then the other
// Local and Removable entries in table order.
std::vector<MountEntry> ComputerMounts(const std::vector<MountEntry>& entries);
// The network mounts in table order.
std::vector<MountEntry> NetworkMounts(const std::vector<MountEntry>& entries);

// Reads the labels of the block devices from a folder of links named after
// the labels (/dev/disk/by-label, with udev's \xHH escapes): device path ->
// label. A missing folder gives no labels.
std::map<QByteArray, QString> ReadLabels(const QByteArray& byLabelFolder);

// Reads the table at mountInfoPath and the labels of byLabelFolder. A table
// that cannot be read gives no entries.
std::vector<MountEntry> Read(
    const QByteArray& mountInfoPath, const QByteArray& byLabelFolder, const DisplayRules& rules);
// Reads the system table at path; a missing or unreadable one gives none.
std::vector<SystemTableEntry> ReadSystemTable(const QByteArray& path);

// The name a person knows a mount by: its label, else for a network mount
// its source, else the name of its folder ("Système de fichiers" for "/").
QString NormalName(const MountEntry& entry);
} // namespace MountTable

namespace MountTable {
// A shown file system that came or went between two readings of the table.
struct MountChange {
    bool inserted = false; // came, or changed its source or type; else went
    QByteArray mountPoint;
};
// The changes from before to after among the mounts that are shown (Local,
// Removable, Network): first the ones that went, then the ones that came or
// changed, each in table order.
std::vector<MountChange> Changes(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);
} // namespace MountTable
