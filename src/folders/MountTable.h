#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

// The mounted file systems as the kernel's mount table lists them
// (/proc/self/mountinfo), sorted into what the folder tree shows: the
// computer's file systems, the network mounts, and the rest (proc, sysfs,
// cgroups, tmpfs under /run...), which it leaves out. Reading the table never
// touches the mounted file systems themselves, so a dead network mount cannot
// block it.
namespace MountTable {
enum class MountClass {
    Virtual, // a kernel or runtime file system: not shown
    Local, // a disk of the computer
    Removable, // a disk mounted under /media or /run/media
    Network, // a network share: cifs, nfs, sshfs, gvfs...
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
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);

// What a file system of that type mounted there is.
MountClass Classify(const QByteArray& fileSystemType, const QByteArray& mountPoint);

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
std::vector<MountEntry> Read(const QByteArray& mountInfoPath, const QByteArray& byLabelFolder);

// The name a person knows a mount by: its label, else for a network mount
// its source, else its mount point.
QString NormalName(const MountEntry& entry);
} // namespace MountTable

namespace MountTable {
// A shown file system that came or went between two readings of the table.
struct MountChange {
    bool inserted = false; // came, or changed its source or type; else went
    QByteArray mountPoint;
};
// The changes from before to after among the mounts that are not Virtual:
// first the ones that went, then the ones that came or changed, each in
// table order.
std::vector<MountChange> Changes(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);
} // namespace MountTable
