#pragma once

#include "folders/LinuxShellPlaces.h"
#include "folders/ShellNamespace.h"

#include <memory>

class LinuxChangeWatcher;
class LinuxShellFolder;

// The shell namespace over the Linux file system: the desktop is the XDG
// desktop folder (the home folder when there is none), the computer holds
// the mounted file systems ("/" first), the network the network mounts, the
// recycle bin the XDG trash. Paths are exact texts (PathText.h). Change
// notifications come from inotify on the loaded folders and from the mount
// table. A special folder this system lacks (no trash, no network mount)
// is refused, and the tree leaves its node out.
class LinuxShellNamespace : public ShellNamespace {
public:
    explicit LinuxShellNamespace(LinuxShellPlaces places = LinuxShellPlaces::FromEnvironment());
    ~LinuxShellNamespace() override;

    bool GetSpecialFolderLocation(int csidl, ItemIdList& id) override;
    bool GetPathFromIdList(const ItemIdList& id, QString& path) override;
    int GetIconIndex(const ItemIdList& id, IconState state) override;
    const ShellIconList* GetSmallIconList(const ItemIdList& id) override;
    std::shared_ptr<ShellFolder> GetDesktopFolder() override;
    unsigned long ChangeNotifyRegister(QObject* receiver, int sources, std::uint32_t events, int message,
        const ChangeNotifyEntry& entry) override;
    bool ChangeNotifyDeregister(unsigned long handle) override;
    bool LockWindowUpdate(RedrawTarget* target) override;
    bool PathExists(const QString& path) override;

    const LinuxShellPlaces& Places() const { return *places; }

private:
    std::shared_ptr<const LinuxShellPlaces> places;
    std::shared_ptr<LinuxChangeWatcher> watcher;
    std::shared_ptr<LinuxShellFolder> desktop;
    std::unique_ptr<ShellIconList> icons;
    RedrawTarget* locked = nullptr;
};
