#pragma once

#include "folders/LinuxShellPlaces.h"
#include "folders/MountTable.h"
#include "folders/ShellFolder.h"

#include <QByteArray>
#include <memory>
#include <vector>

class LinuxChangeWatcher;

// A folder of the Linux namespace: the desktop (the desktop folder's
// subfolders, with the computer, network and recycle-bin items as its
// virtual children), the computer (the computer's mounted file systems),
// the network (the network mounts), or a file-system folder. Children are
// one element: FolderElement (a subfolder by its name), MountElement (a
// mount by its mount point), or ComputerElement, NetworkElement,
// RecycleBinElement below the desktop.
class LinuxShellFolder : public ShellFolder, public std::enable_shared_from_this<LinuxShellFolder> {
public:
    enum class Kind { Desktop, Computer, Network, FileSystem };

    LinuxShellFolder(Kind kind, QByteArray path, std::shared_ptr<const LinuxShellPlaces> places,
        std::shared_ptr<LinuxChangeWatcher> watcher);
    ~LinuxShellFolder() override;

    EnumResult EnumObjects(std::uint32_t flags, std::unique_ptr<ShellEnumerator>& enumerator) override;
    bool GetAttributesOf(const ItemIdList& child, std::uint32_t& attributes) override;
    std::shared_ptr<ShellFolder> BindToObject(const ItemIdList& child) override;
    bool GetDisplayNameOf(const ItemIdList& child, std::uint32_t flags, STRRET& name) override;
    bool ParseDisplayName(const QString& displayName, ItemIdList& child) override;

    Kind FolderKind() const { return kind; }
    const QByteArray& Path() const { return path; }

private:
    EnumResult EnumerateFolder(std::unique_ptr<ShellEnumerator>& enumerator);
    EnumResult EnumerateMounts(std::unique_ptr<ShellEnumerator>& enumerator);
    const MountTable::MountEntry* FindMount(const QByteArray& mountPoint) const;
    void ReadMounts();

    Kind kind;
    QByteArray
        path; // the folder's path (the desktop folder for the desktop); empty for computer and network
    std::shared_ptr<const LinuxShellPlaces> places;
    std::shared_ptr<LinuxChangeWatcher> watcher;
    bool loaded = false; // reported to the watcher as loaded
    std::vector<MountTable::MountEntry> mounts; // computer and network: the table as last read
};
