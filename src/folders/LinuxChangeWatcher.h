#pragma once

#include "folders/LinuxShellPlaces.h"
#include "folders/MountTable.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

// The Linux namespace's change notifications: inotify on every folder whose
// level has been read (folders created, removed or renamed inside it) and
// the kernel's mount table (media inserted or removed). The folder objects
// report which folders are loaded; while at least one receiver is
// registered, each loaded folder has a watch. Events are read on the
// user-interface thread (socket notifiers) and posted to the receivers as
// ShellChangeEvent, so they are handled between other events.
class LinuxChangeWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the mount table of places, and reports the mounts its rules
    // show.
    explicit LinuxChangeWatcher(std::shared_ptr<const LinuxShellPlaces> places);
    ~LinuxChangeWatcher() override;

    // A folder object read the level of path; linkNames are the subfolders
    // it found that are links (a link's removal is reported only for them).
    // Each folder object reports a path once, however often it reads it, and
    // releases it once.
    void FolderLoaded(const QByteArray& path, std::set<QByteArray> linkNames);
    void FolderRelinked(const QByteArray& path, std::set<QByteArray> linkNames);
    void FolderReleased(const QByteArray& path);

    // Registers a receiver (see ShellNamespace::ChangeNotifyRegister).
    // Refused (0) when inotify cannot be had or the system's limit of
    // watches does not let every loaded folder be watched.
    unsigned long Register(QObject* receiver, std::uint32_t events, int message);
    bool Deregister(unsigned long handle);

    // Whether events are being watched for at present.
    bool Watching() const { return inotify.valid(); }

private:
    struct LoadedFolder {
        int users = 0;
        int watch = -1;
        std::set<QByteArray> linkNames;
    };
    struct Registration {
        unsigned long handle = 0;
        QPointer<QObject> receiver;
        std::uint32_t events = 0;
        int message = 0;
    };

    bool Start();
    void Stop();
    bool AddWatch(const QByteArray& path, LoadedFolder& folder);
    void RemoveWatch(const QByteArray& path, LoadedFolder& folder);
    void ReadFolderEvents();
    void ReadMountTable();
    void Post(std::uint32_t event, const QByteArray& path, const QByteArray& newPath = QByteArray());

    std::shared_ptr<const LinuxShellPlaces> places;
    std::map<QByteArray, LoadedFolder> loaded;
    std::map<int, std::vector<QByteArray>> pathsOfWatch;
    UniqueFd inotify;
    UniqueFd mountInfo;
    std::unique_ptr<QSocketNotifier> inotifyNotifier;
    std::unique_ptr<QSocketNotifier> mountNotifier;
    std::vector<MountTable::MountEntry> mounts;
    std::vector<Registration> registrations;
    unsigned long nextHandle = 1;
    bool refusedWatchReported = false;
};
