#include "folders/MountTable.h"

#include "settings/PathText.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <QList>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// The mount table escapes space, tab, newline and backslash as \ooo.
QByteArray DecodeOctalEscapes(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype at = 0; at < field.size(); ++at) {
        const char c = field[at];
        if (c == '\\' && at + 3 < field.size()) {
            const auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
            if (isOctal(field[at + 1]) && isOctal(field[at + 2]) && isOctal(field[at + 3])) {
                decoded
                    += char((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
                at += 3;
                continue;
            }
        }
        decoded += c;
    }
    return decoded;
}

// udev writes a label's unsafe characters as \xHH.
QByteArray DecodeHexEscapes(const QByteArray& name)
{
    QByteArray decoded;
    decoded.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (name[at] == '\\' && at + 3 < name.size() && name[at + 1] == 'x') {
            bool ok = false;
            const int value = name.mid(at + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded += char(value);
                at += 3;
                continue;
            }
        }
        decoded += name[at];
    }
    return decoded;
}

bool IsUnder(const QByteArray& path, const char* folder)
{
    const QByteArray prefix(folder);
    return path == prefix
        || (path.startsWith(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/');
}

// File systems of the kernel and of the system's runtime, never shown.
bool IsVirtualType(const QByteArray& type)
{
    static const std::array<const char*, 24> types { "proc", "sysfs", "devtmpfs", "devpts", "cgroup",
        "cgroup2", "securityfs", "pstore", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs",
        "bpf", "binfmt_misc", "autofs", "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs", "ramfs", "fuse.portal",
        "fuse.lxcfs" };
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

bool IsNetworkType(const QByteArray& type)
{
    static const std::array<const char*, 14> types { "cifs", "smb3", "smbfs", "nfs", "nfs4", "ncpfs", "afs",
        "ceph", "glusterfs", "fuse.glusterfs", "fuse.sshfs", "sshfs", "fuse.gvfsd-fuse", "fuse.rclone" };
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

QByteArray ReadWholeFile(const QByteArray& path)
{
    UniqueFd file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    QByteArray text;
    if (!file.valid())
        return text;
    std::array<char, 16384> chunk;
    for (;;) {
        const ssize_t got = ReadAll(file.get(), chunk.data(), chunk.size());
        if (got <= 0)
            break;
        text.append(chunk.data(), got);
        if (std::size_t(got) < chunk.size())
            break;
    }
    return text;
}
} // namespace

namespace MountTable {
MountClass Classify(const QByteArray& fileSystemType, const QByteArray& mountPoint)
{
    if (IsVirtualType(fileSystemType))
        return MountClass::Virtual;
    if (IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev"))
        return MountClass::Virtual;
    if (fileSystemType == "tmpfs" && IsUnder(mountPoint, "/run"))
        return MountClass::Virtual;
    if (IsNetworkType(fileSystemType))
        return MountClass::Network;
    if (IsUnder(mountPoint, "/media") || IsUnder(mountPoint, "/run/media"))
        return MountClass::Removable;
    // Everything else under /run (snap and runtime mounts, the gvfs and
    // document portals...) belongs to the system.
    if (IsUnder(mountPoint, "/run"))
        return MountClass::Virtual;
    return MountClass::Local;
}

std::vector<MountEntry> ParseMountInfo(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        entry.mountPoint = DecodeOctalEscapes(fields[4]);
        entry.fileSystemType = DecodeOctalEscapes(fields[separator + 1]);
        entry.source = DecodeOctalEscapes(fields[separator + 2]);
        if (!entry.mountPoint.startsWith('/'))
            continue;
        entry.mountClass = Classify(entry.fileSystemType, entry.mountPoint);
        const auto same = std::find_if(entries.begin(), entries.end(),
            [&](const MountEntry& seen) { return seen.mountPoint == entry.mountPoint; });
        if (same != entries.end())
            *same = entry;
        else
            entries.push_back(entry);
    }
    return entries;
}

std::vector<MountEntry> ComputerMounts(const std::vector<MountEntry>& entries)
{
    std::vector<MountEntry> shown;
    for (const MountEntry& entry : entries)
        if (entry.mountPoint == "/" && entry.mountClass != MountClass::Virtual)
            shown.push_back(entry);
    for (const MountEntry& entry : entries)
        if (entry.mountPoint != "/"
            && (entry.mountClass == MountClass::Local || entry.mountClass == MountClass::Removable))
            shown.push_back(entry);
    return shown;
}

std::vector<MountEntry> NetworkMounts(const std::vector<MountEntry>& entries)
{
    std::vector<MountEntry> shown;
    for (const MountEntry& entry : entries)
        if (entry.mountClass == MountClass::Network)
            shown.push_back(entry);
    return shown;
}

std::map<QByteArray, QString> ReadLabels(const QByteArray& byLabelFolder)
{
    std::map<QByteArray, QString> labels;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(byLabelFolder.constData()), ::closedir);
    if (!folder)
        return labels;
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray link = byLabelFolder + '/' + name;
        char device[PATH_MAX];
        if (::realpath(link.constData(), device) == nullptr)
            continue;
        labels[QByteArray(device)] = PathText::ForDisplay(DecodeHexEscapes(name));
    }
    return labels;
}

std::vector<MountEntry> Read(const QByteArray& mountInfoPath, const QByteArray& byLabelFolder)
{
    std::vector<MountEntry> entries = ParseMountInfo(ReadWholeFile(mountInfoPath));
    const std::map<QByteArray, QString> labels = ReadLabels(byLabelFolder);
    for (MountEntry& entry : entries) {
        QByteArray device = entry.source;
        char resolved[PATH_MAX];
        // /dev/mapper/... and /dev/disk/by-... are links to the device node.
        if (device.startsWith("/dev/") && ::realpath(device.constData(), resolved) != nullptr)
            device = resolved;
        const auto label = labels.find(device);
        if (label != labels.end())
            entry.label = label->second;
    }
    return entries;
}

QString NormalName(const MountEntry& entry)
{
    if (!entry.label.isEmpty())
        return entry.label;
    if (entry.mountClass == MountClass::Network)
        return PathText::ForDisplay(entry.source);
    return PathText::ForDisplay(entry.mountPoint);
}
} // namespace MountTable

namespace MountTable {
std::vector<MountChange> Changes(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after)
{
    const auto find = [](const std::vector<MountEntry>& entries, const QByteArray& mountPoint) {
        return std::find_if(entries.begin(), entries.end(), [&](const MountEntry& entry) {
            return entry.mountPoint == mountPoint && entry.mountClass != MountClass::Virtual;
        });
    };
    std::vector<MountChange> changes;
    for (const MountEntry& old : before)
        if (old.mountClass != MountClass::Virtual && find(after, old.mountPoint) == after.end())
            changes.push_back({ false, old.mountPoint });
    for (const MountEntry& now : after) {
        if (now.mountClass == MountClass::Virtual)
            continue;
        const auto old = find(before, now.mountPoint);
        if (old == before.end() || old->source != now.source || old->fileSystemType != now.fileSystemType)
            changes.push_back({ true, now.mountPoint });
    }
    return changes;
}
} // namespace MountTable
