/*
 * Turns kernel reports about folders and mounts into events posted to registered receivers. The
 * first Register opens both descriptors and watches the folders loaded so far; the last Deregister
 * closes them but keeps the record of loaded folders for the next start. Two maps must stay in
 * step: loaded gives a path its watch number, and pathsOfWatch leads from that number back to its
 * paths. Folder records go through the second map to find where they happened, and Post passes the
 * outcome to the receivers whose event mask asks for it.
 */
#include "folders/LinuxChangeWatcher.h"

#include "folders/DirectoryListing.h"
#include "folders/ShellChangeEvent.h"
#include "folders/ShellTypes.h"
#include "platform/FileIo.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// IN_ONLYDIR makes the kernel refuse a path that is no longer a folder, and IN_EXCL_UNLINK stops
// events for entries already unlinked but still held open.
constexpr std::uint32_t FolderEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    // The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool IsLinkToFolder(const QByteArray& path)
{
    struct stat status;
    // lstat looks at the entry itself, so a real folder answers false here; stat then follows the
    // link, and a broken one fails there.
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The mount table's descriptor stays open between reads, so each read has to rewind it first. A
// failed seek or read gives back what was gathered so far, possibly nothing.
QByteArray ReadFromStart(int fd)
{
    QByteArray text;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return text;
    std::array<char, 16384> chunk;
    for (;;) {
        const ssize_t got = ReadAll(fd, chunk.data(), chunk.size());
        if (got <= 0)
            break;
        text.append(chunk.data(), got);
        if (std::size_t(got) < chunk.size())
            break;
    }
    return text;
}

// One inotify record, copied out of the read buffer.
struct FolderEvent {
    int watch = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    QByteArray name;
    bool consumed = false;
};
} // namespace

LinuxChangeWatcher::LinuxChangeWatcher(std::shared_ptr<const LinuxShellPlaces> places)
    : places(std::move(places))
{
}

LinuxChangeWatcher::~LinuxChangeWatcher()
{
    Stop();
}

void LinuxChangeWatcher::FolderLoaded(const QByteArray& path, std::set<QByteArray> linkNames)
{
    // Several folder objects may show the same path; they share this entry and its one watch, and
    // users counts them.
    LoadedFolder& folder = loaded[path];
    ++folder.users;
    folder.linkNames = std::move(linkNames);
    // AddWatch must come before the errno tests, which read what its failed call left behind.
    // Other failures, such as a folder that has just been deleted, pass without a message and
    // leave watch at -1.
    if (Watching() && folder.watch < 0 && !AddWatch(path, folder) && (errno == ENOSPC || errno == ENOMEM)
        && !refusedWatchReported) {
        // The tree goes on without live updates for this folder; saying so
        // once is enough.
        refusedWatchReported = true;
        qWarning("Torvelle: a folder cannot be watched for changes (%s); raising "
                 "fs.inotify.max_user_watches lets the folder tree follow every folder",
            std::strerror(errno));
    }
}

void LinuxChangeWatcher::FolderRelinked(const QByteArray& path, std::set<QByteArray> linkNames)
{
    const auto folder = loaded.find(path);
    if (folder != loaded.end())
        folder->second.linkNames = std::move(linkNames);
}

void LinuxChangeWatcher::FolderReleased(const QByteArray& path)
{
    const auto folder = loaded.find(path);
    if (folder == loaded.end())
        return;
    // With two users the first release only lowers the count to 1; the watch goes with the second.
    if (--folder->second.users > 0)
        return;
    RemoveWatch(path, folder->second);
    loaded.erase(folder);
}

unsigned long LinuxChangeWatcher::Register(QObject* receiver, std::uint32_t events, int message)
{
    if (receiver == nullptr)
        return 0;
    // Watching starts with the first receiver. If it cannot start, nothing is recorded and the
    // caller gets 0, which is no valid handle because numbering begins at 1.
    if (!Watching() && !Start())
        return 0;
    Registration registration;
    registration.handle = nextHandle++;
    registration.receiver = receiver;
    registration.events = events;
    registration.message = message;
    registrations.push_back(registration);
    return registration.handle;
}

bool LinuxChangeWatcher::Deregister(unsigned long handle)
{
    const auto found = std::find_if(registrations.begin(), registrations.end(),
        [&](const Registration& registration) { return registration.handle == handle; });
    if (found == registrations.end())
        return false;
    registrations.erase(found);
    if (registrations.empty())
        Stop();
    return true;
}

// Opens the descriptors, watches the loaded folders, then connects the notifiers. A failure on the
// way goes through Stop, so a half-started watcher never stays behind and Watching() is false
// again.
bool LinuxChangeWatcher::Start()
{
    inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.valid())
        return false;
    mountInfo.reset(::open(places->mountInfoPath.constData(), O_RDONLY | O_CLOEXEC));
    if (!mountInfo.valid()) {
        Stop();
        return false;
    }
    for (auto& [path, folder] : loaded) {
        // Only the system's limits refuse the registration; a folder that
        // has gone or become unreadable since it was read is not watched.
        if (!AddWatch(path, folder) && (errno == ENOSPC || errno == ENOMEM)) {
            Stop();
            return false;
        }
    }
    // This is the baseline that ReadMountTable compares with; without it, the first change would
    // report the mounts already present as inserted.
    mounts = MountTable::ParseMountInfo(ReadFromStart(mountInfo.get()), places->MountRules());

    inotifyNotifier = std::make_unique<QSocketNotifier>(inotify.get(), QSocketNotifier::Read);
    connect(inotifyNotifier.get(), &QSocketNotifier::activated, this, &LinuxChangeWatcher::ReadFolderEvents);
    // The kernel marks the mount table with POLLPRI when it changes.
    mountNotifier = std::make_unique<QSocketNotifier>(mountInfo.get(), QSocketNotifier::Exception);
    connect(mountNotifier.get(), &QSocketNotifier::activated, this, &LinuxChangeWatcher::ReadMountTable);
    return true;
}

void LinuxChangeWatcher::Stop()
{
    // The notifiers go before the descriptors they listen on are closed, so that none is left
    // watching a closed or reused number.
    inotifyNotifier.reset();
    mountNotifier.reset();
    // Closing the inotify descriptor drops every watch on it.
    inotify.reset();
    mountInfo.reset();
    // Watch numbers belong to the closed descriptor and mean nothing on the next one. The loaded
    // entries stay, with watch at -1, so that Start can register them again.
    pathsOfWatch.clear();
    for (auto& [path, folder] : loaded)
        folder.watch = -1;
}

bool LinuxChangeWatcher::AddWatch(const QByteArray& path, LoadedFolder& folder)
{
    const int watch = ::inotify_add_watch(inotify.get(), path.constData(), FolderEvents);
    if (watch < 0)
        return false;
    folder.watch = watch;
    // Two paths of one folder (a link, a bind mount) share one watch.
    std::vector<QByteArray>& paths = pathsOfWatch[watch];
    // A path is listed once, however often it is added, so a single erase in RemoveWatch is enough
    // to drop it.
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
    return true;
}

void LinuxChangeWatcher::RemoveWatch(const QByteArray& path, LoadedFolder& folder)
{
    if (folder.watch < 0)
        return;
    const auto paths = pathsOfWatch.find(folder.watch);
    if (paths != pathsOfWatch.end()) {
        std::erase(paths->second, path);
        // If /a and /b share watch 5, releasing /a must leave the watch working for /b; the kernel
        // is told only when the last path goes.
        if (paths->second.empty()) {
            ::inotify_rm_watch(inotify.get(), folder.watch);
            pathsOfWatch.erase(paths);
        }
    }
    folder.watch = -1;
}

void LinuxChangeWatcher::ReadFolderEvents()
{
    // The queue is emptied before anything is handled, because the two halves of a rename may
    // arrive in different reads and are matched by searching this list.
    std::vector<FolderEvent> events;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(inotify.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // The descriptor does not block, so an empty queue shows up as a failed read and ends the
        // loop.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event record;
            std::memcpy(&record, buffer.data() + at, sizeof record);
            FolderEvent event;
            event.watch = record.wd;
            event.mask = record.mask;
            event.cookie = record.cookie;
            // The kernel pads the name with zeros, and len counts the padding. For "docs" len is
            // 16: strnlen finds 4 bytes, and the next record starts 16 + 16 = 32 bytes further on.
            if (record.len > 0)
                event.name = QByteArray(buffer.data() + at + sizeof record,
                    qsizetype(strnlen(buffer.data() + at + sizeof record, record.len)));
            events.push_back(std::move(event));
            at += ssize_t(sizeof record + record.len);
        }
    }

    for (std::size_t i = 0; i < events.size(); ++i) {
        FolderEvent& event = events[i];
        if (event.consumed)
            continue;
        // The kernel sends this both when a watched folder is deleted and after inotify_rm_watch.
        // In the second case RemoveWatch has already dropped the entry, so the lookup finds
        // nothing.
        if (event.mask & IN_IGNORED) {
            // The folder itself went: its watch is gone.
            const auto paths = pathsOfWatch.find(event.watch);
            if (paths != pathsOfWatch.end()) {
                for (const QByteArray& path : paths->second)
                    if (auto folder = loaded.find(path); folder != loaded.end())
                        folder->second.watch = -1;
                pathsOfWatch.erase(paths);
            }
            continue;
        }
        const auto paths = pathsOfWatch.find(event.watch);
        // Dot folders are not shown: their coming and going changes nothing.
        // A folder renamed to a dot name goes (its old name is reported); a
        // dot folder renamed to a plain name comes, by the other half of the
        // pair.
        if (paths == pathsOfWatch.end() || event.name.isEmpty() || DirectoryListing::IsDotName(event.name))
            continue;
        const std::vector<QByteArray> folders = paths->second;
        const bool isFolder = event.mask & IN_ISDIR;
        for (const QByteArray& folderPath : folders) {
            LoadedFolder* folder = nullptr;
            if (auto found = loaded.find(folderPath); found != loaded.end())
                folder = &found->second;
            const QByteArray path = Join(folderPath, event.name);
            // A removed entry can no longer be examined, and inotify does not mark a link as a
            // folder. The remembered names are the only way to tell that a vanished link led to
            // one.
            const bool wasLink = folder != nullptr && folder->linkNames.count(event.name) > 0;

            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                if (isFolder)
                    Post(SHCNE_MKDIR, path);
                else if (IsLinkToFolder(path)) {
                    if (folder != nullptr)
                        folder->linkNames.insert(event.name);
                    Post(SHCNE_MKDIR, path);
                }
            } else if (event.mask & IN_DELETE) {
                if (isFolder || wasLink) {
                    if (folder != nullptr)
                        folder->linkNames.erase(event.name);
                    Post(SHCNE_RMDIR, path);
                }
            } else if (event.mask & IN_MOVED_FROM) {
                // A plain file's other half is left unconsumed and takes its own turn as
                // IN_MOVED_TO.
                if (!isFolder && !wasLink)
                    continue;
                if (folder != nullptr)
                    folder->linkNames.erase(event.name);
                // A rename inside watched folders comes as a pair with one
                // cookie: one notification with both names.
                QByteArray newPath;
                // The kernel queues the old name before the new one, so searching forward from i
                // is enough. Renaming a to b in /home gives two records with one cookie, and they
                // become one event with /home/a and /home/b.
                for (std::size_t j = i + 1; j < events.size(); ++j) {
                    FolderEvent& other = events[j];
                    if (other.consumed || !(other.mask & IN_MOVED_TO) || other.cookie != event.cookie)
                        continue;
                    const auto otherPaths = pathsOfWatch.find(other.watch);
                    if (otherPaths != pathsOfWatch.end() && !otherPaths->second.empty()) {
                        const QByteArray& targetPath = otherPaths->second.front();
                        newPath = Join(targetPath, other.name);
                        if (!isFolder)
                            if (auto target = loaded.find(targetPath); target != loaded.end())
                                target->second.linkNames.insert(other.name);
                    }
                    // Without this mark the outer loop would meet the second half again and report
                    // the same folder as newly created.
                    other.consumed = true;
                    break;
                }
                // newPath stays empty when no second half was found, as when the folder moved to a
                // place that is not watched.
                Post(SHCNE_RENAMEFOLDER, path, newPath);
            }
        }
    }
}

void LinuxChangeWatcher::ReadMountTable()
{
    std::vector<MountTable::MountEntry> now
        = MountTable::ParseMountInfo(ReadFromStart(mountInfo.get()), places->MountRules());
    // Changes needs the old and the new table side by side, so mounts may be replaced only after
    // this call.
    const std::vector<MountTable::MountChange> changes = MountTable::Changes(mounts, now);
    mounts = std::move(now);
    for (const MountTable::MountChange& change : changes)
        Post(change.inserted ? SHCNE_MEDIAINSERTED : SHCNE_MEDIAREMOVED, change.mountPoint);
}

void LinuxChangeWatcher::Post(std::uint32_t event, const QByteArray& path, const QByteArray& newPath)
{
    // Receivers run later, from the event queue, so none can register, deregister or release a
    // folder while this loop or the one in ReadFolderEvents is running.
    for (const Registration& registration : registrations) {
        // The pointer turns null by itself when a receiver is destroyed; its registration stays in
        // the list, passed over, until it is deregistered.
        if (registration.receiver.isNull() || !(registration.events & event))
            continue;
        // The lists are built anew for each receiver because they are moved into its event, which
        // Qt deletes after delivery. Without a new path the second list is empty.
        ItemIdList first = ItemIdList::OneElement(ItemIdList::PathElement, 0, path);
        ItemIdList second
            = newPath.isEmpty() ? ItemIdList() : ItemIdList::OneElement(ItemIdList::PathElement, 0, newPath);
        QCoreApplication::postEvent(registration.receiver.data(),
            new ShellChangeEvent(registration.message, event, std::move(first), std::move(second)));
    }
}
