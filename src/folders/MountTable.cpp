/*
 * Turns the text of the kernel's mount table into classified entries and picks the ones to show.
 * Read parses the table, where Classify gives each mount its class from type and path, and
 * ShownOnComputer may then turn a disk into Hidden; labels are added last. ComputerMounts and
 * NetworkMounts filter that result, and Changes compares two such results. The system table has to
 * be parsed beforehand, since its options arrive through the DisplayRules. The functions keep no
 * state between calls, and unreadable files simply give empty results.
 */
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
using MountTable::MountClass;
using MountTable::SystemTableEntry;

// The mount table escapes space, tab, newline and backslash as \ooo.
QByteArray DecodeOctalEscapes(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype at = 0; at < field.size(); ++at) {
        const char c = field[at];
        // All three digits must lie within the field; a backslash without them is kept as it
        // stands.
        if (c == '\\' && at + 3 < field.size()) {
            const auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
            if (isOctal(field[at + 1]) && isOctal(field[at + 2]) && isOctal(field[at + 3])) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Skipping 3 here and 1 in the loop
                // header passes the whole escape.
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
            // Each escape yields one byte, so a UTF-8 letter written as "\xc3\xa9" is put together
            // again from two escapes.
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

// Matches whole path components: "/media" covers "/media" and "/media/usb" but not "/mediafoo".
// folder must be given without a trailing slash.
bool IsUnder(const QByteArray& path, const char* folder)
{
    const QByteArray prefix(folder);
    return path == prefix
        || (path.startsWith(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/');
}

// File systems of the kernel and of the system's runtime, never shown.
bool IsVirtualType(const QByteArray& type)
{
    // The size must equal the number of names: a larger one would leave null pointers at the end
    // for the comparison below.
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

// The root file system has no folder name of its own.
const char* const RootName = "Système de fichiers";

// These are the classes that ComputerMounts and NetworkMounts list; Changes relies on it to report
// the same mounts they show.
bool IsShownClass(MountClass mountClass)
{
    return mountClass == MountClass::Local || mountClass == MountClass::Removable
        || mountClass == MountClass::Network;
}

// Whether the system table marks the mount at mountPoint with option (alone
// or with a value: "x-gvfs-show", "x-gvfs-show=1").
bool MarkedWith(const std::vector<SystemTableEntry>& table, const QByteArray& mountPoint, const char* option)
{
    const QByteArray bare(option);
    for (const SystemTableEntry& line : table) {
        if (line.mountPoint != mountPoint)
            continue;
        // The first line for the mount point settles the answer, and later lines for it are not
        // looked at. Appending '=' keeps a longer option such as "x-gvfs-showall" from matching
        // "x-gvfs-show".
        return std::any_of(line.options.begin(), line.options.end(),
            [&](const QByteArray& given) { return given == bare || given.startsWith(bare + '='); });
    }
    return false;
}

// Reads in chunks rather than asking for the size first, because files under /proc report a size
// of zero. A file that cannot be opened gives the same empty text as an empty file, and a read
// error ends the text at what was read so far.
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
// The order of the tests decides where a mount matches several. Virtual types and the kernel's
// folders come first, then network types, so an sshfs mount under /media is Network and not
// Removable.
MountClass Classify(const QByteArray& fileSystemType, const QByteArray& mountPoint)
{
    if (IsVirtualType(fileSystemType))
        return MountClass::Virtual;
    if (IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev"))
        return MountClass::Virtual;
    // Stands before the /run/media test, so a tmpfs is Virtual there too.
    if (fileSystemType == "tmpfs" && IsUnder(mountPoint, "/run"))
        return MountClass::Virtual;
    if (IsNetworkType(fileSystemType))
        return MountClass::Network;
    // Must precede the general /run test, which would otherwise claim "/run/media" as Virtual.
    if (IsUnder(mountPoint, "/media") || IsUnder(mountPoint, "/run/media"))
        return MountClass::Removable;
    // Everything else under /run (snap and runtime mounts, the gvfs and
    // document portals...) belongs to the system.
    if (IsUnder(mountPoint, "/run"))
        return MountClass::Virtual;
    return MountClass::Local;
}

// The first test that matches wins, so the order is part of the rules: a mount marked both
// x-gvfs-show and x-gvfs-hide is shown, and a marked mount is shown even below /boot or in a dot
// folder.
bool ShownOnComputer(const MountEntry& entry, const DisplayRules& rules)
{
    const QByteArray& path = entry.mountPoint;
    if (path == "/")
        return true;
    // The administrator's word comes first.
    if (MarkedWith(rules.systemTable, path, "x-gvfs-show"))
        return true;
    if (MarkedWith(rules.systemTable, path, "x-gvfs-hide"))
        return false;
    // The system's own parts, and images mounted from a file (snaps, disc
    // images): dozens of them on a desktop with snaps.
    if (IsUnder(path, "/boot") || IsUnder(path, "/snap") || entry.source.startsWith("/dev/loop"))
        return false;
    // A mount inside a dot folder was hidden on purpose.
    if (path.contains("/."))
        return false;
    // Trailing slashes are dropped so that "/home/user/" and "/home/user" behave alike. The slash
    // added back for the comparison keeps out "/home/user2".
    QByteArray home = rules.homeFolder;
    while (home.size() > 1 && home.endsWith('/'))
        home.chop(1);
    // A home folder of "/" would make every mount the user's: "//" matches none.
    if (!home.isEmpty() && path.startsWith(home + '/'))
        return true;
    // The media the desktop mounts: /media/NAME, /media/USER/NAME and the
    // same below /run/media.
    QByteArray rest = path.startsWith("/run/media/") ? path.mid(4) : path;
    if (!rest.startsWith("/media/"))
        return false;
    // Both media folders are reduced to the part below them: "/run/media/user/disk" loses "/run",
    // then "/media/", and leaves "user/disk". A rest without a slash is a mount right below the
    // media folder.
    rest = rest.mid(7);
    if (!rest.isEmpty() && !rest.contains('/'))
        return true;
    // For "user/disk" this needs the user name "user"; another user's media stay hidden.
    return !rules.userName.isEmpty() && rest.startsWith(rules.userName + '/');
}

std::vector<MountEntry> ParseMountInfo(const QByteArray& text, const DisplayRules& rules)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        // Fields 0 to 5 are fixed and the number of optional ones varies, so type and source are
        // found from the separator. Without optional fields it sits at 6, with the type at 7 and
        // the source at 8.
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        // Decoded only after the split, since a decoded space would cut the field in two.
        entry.mountPoint = DecodeOctalEscapes(fields[4]);
        entry.fileSystemType = DecodeOctalEscapes(fields[separator + 1]);
        entry.source = DecodeOctalEscapes(fields[separator + 2]);
        if (!entry.mountPoint.startsWith('/'))
            continue;
        entry.mountClass = Classify(entry.fileSystemType, entry.mountPoint);
        // The rules concern disks alone; Virtual and Network entries keep the class that Classify
        // gave them.
        if ((entry.mountClass == MountClass::Local || entry.mountClass == MountClass::Removable)
            && !ShownOnComputer(entry, rules))
            entry.mountClass = MountClass::Hidden;
        // Hidden and Virtual entries stay in the list because they can cover an earlier mount: a
        // virtual file system mounted over a shown disk replaces its entry, and the disk is no
        // longer listed.
        const auto same = std::find_if(entries.begin(), entries.end(),
            [&](const MountEntry& seen) { return seen.mountPoint == entry.mountPoint; });
        if (same != entries.end())
            *same = entry;
        else
            entries.push_back(entry);
    }
    return entries;
}

// Two passes put "/" first wherever the table has it, and the second skips it so that it is not
// listed twice. A root of class Network is accepted too, and then appears here as well as in
// NetworkMounts.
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
    // The deleter closes the folder on each way out and is not run for a null pointer.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(byLabelFolder.constData()), ::closedir);
    if (!folder)
        return labels;
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray link = byLabelFolder + '/' + name;
        char device[PATH_MAX];
        // The link is followed to its device node, so "DATA" may end up under the key "/dev/sda1",
        // the form in which Read looks it up. A link that cannot be resolved is skipped.
        if (::realpath(link.constData(), device) == nullptr)
            continue;
        labels[QByteArray(device)] = PathText::ForDisplay(DecodeHexEscapes(name));
    }
    return labels;
}

std::vector<SystemTableEntry> ParseSystemTable(const QByteArray& text)
{
    std::vector<SystemTableEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // source mount-point type options [dump [pass]], separated by blanks or tabs
        const QByteArray fields = line.simplified();
        if (fields.isEmpty() || fields.startsWith('#'))
            continue;
        const QList<QByteArray> field = fields.split(' ');
        if (field.size() < 4)
            continue;
        SystemTableEntry entry;
        entry.mountPoint = DecodeOctalEscapes(field[1]);
        if (!entry.mountPoint.startsWith('/'))
            continue; // swap and the like
        // The kernel's table lists mount points without a trailing slash and MarkedWith compares
        // them exactly. The size test keeps "/" whole.
        while (entry.mountPoint.size() > 1 && entry.mountPoint.endsWith('/'))
            entry.mountPoint.chop(1);
        entry.options = field[3].split(',');
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<SystemTableEntry> ReadSystemTable(const QByteArray& path)
{
    return ParseSystemTable(ReadWholeFile(path));
}

std::vector<MountEntry> Read(
    const QByteArray& mountInfoPath, const QByteArray& byLabelFolder, const DisplayRules& rules)
{
    std::vector<MountEntry> entries = ParseMountInfo(ReadWholeFile(mountInfoPath), rules);
    const std::map<QByteArray, QString> labels = ReadLabels(byLabelFolder);
    for (MountEntry& entry : entries) {
        // Device links are resolved in a copy, so "/dev/mapper/data" can match a label stored
        // under "/dev/dm-0" while the entry keeps its source as the table gave it. Sources such as
        // "nas:/export" are not resolved and normally find no label.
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
    // Checked before the folder name is cut out, because nothing follows the slash in "/".
    if (entry.mountPoint == "/")
        return QString::fromUtf8(RootName);
    // For "/media/usb" the last slash is at 6, so the name starts at 7: "usb".
    return PathText::ForDisplay(entry.mountPoint.mid(entry.mountPoint.lastIndexOf('/') + 1));
}
} // namespace MountTable

namespace MountTable {
// Mounts are matched by mount point. If "/media/usb" goes from /dev/sda1 to /dev/sdb1, the result
// is a single inserted change and no removal, so a receiver must expect an insertion for a mount
// it already has. A changed label alone is not reported.
std::vector<MountChange> Changes(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after)
{
    // Looks among shown entries only, so a mount that turns from Local to Hidden counts as gone,
    // and one that turns from Hidden to Local as come.
    const auto find = [](const std::vector<MountEntry>& entries, const QByteArray& mountPoint) {
        return std::find_if(entries.begin(), entries.end(), [&](const MountEntry& entry) {
            return entry.mountPoint == mountPoint && IsShownClass(entry.mountClass);
        });
    };
    std::vector<MountChange> changes;
    for (const MountEntry& old : before)
        if (IsShownClass(old.mountClass) && find(after, old.mountPoint) == after.end())
            changes.push_back({ false, old.mountPoint });
    for (const MountEntry& now : after) {
        if (!IsShownClass(now.mountClass))
            continue;
        const auto old = find(before, now.mountPoint);
        // The end test must come first, since old may be dereferenced only when a match was found.
        if (old == before.end() || old->source != now.source || old->fileSystemType != now.fileSystemType)
            changes.push_back({ true, now.mountPoint });
    }
    return changes;
}
} // namespace MountTable
