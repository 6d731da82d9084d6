#pragma once

#include "folders/ShellNamespace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <vector>

// An in-memory shell namespace for tests: a desktop folder, a computer with
// drives, a network with virtual items, a recycle bin, and folders by path
// ("/" separators). The test builds it, changes it, and posts the change
// notifications itself with Notify(); nothing happens on its own. It counts
// what the tree asks of it (enumerations, redraw locks) so that a test can
// see that nothing is read ahead.
class FakeShellNamespace : public ShellNamespace {
public:
    explicit FakeShellNamespace(QString desktopFolder = QStringLiteral("/home/user/Desktop"));
    ~FakeShellNamespace() override;

    struct Traits {
        bool isVirtual = false; // not part of the file system
        bool isLink = false;
        bool isShared = false;
        bool attributesFail = false;
        bool namesFail = false; // every display name fails
        bool normalNameFails = false; // its SHGDN_NORMAL name fails, the others do not
        bool bindFails = false; // its folder object cannot be had
    };
    // A folder below the folder its path names without its last component
    // (a drive's mount point, the desktop folder, or another folder), listed
    // after that folder's other children.
    void AddFolder(const QString& path);
    void AddFolder(const QString& path, Traits traits);
    // A virtual item directly below the network node (parent empty), or
    // below one of those; its path is "//" followed by parent "/" name.
    void AddNetworkItem(const QString& name, const QString& parent = QString());
    // A drive of the computer, after the others.
    void AddDrive(const QString& mountPoint, const QString& label);
    void AddDrive(const QString& mountPoint, const QString& label, Traits traits);
    void SetDriveLabel(const QString& mountPoint, const QString& label);
    // The medium of a drive goes, as an unmounted file system: its folders
    // vanish, it cannot be read (NotReady) and it is named by its mount
    // point; the drive stays listed. InsertMedium brings a medium back with
    // that label (its folders are added anew).
    void RemoveMedium(const QString& mountPoint);
    void InsertMedium(const QString& mountPoint, const QString& label);
    // Removes a folder and everything below it.
    void RemoveFolder(const QString& path);
    // Renames a folder (and moves everything below it).
    void RenameFolder(const QString& path, const QString& newName);
    // What enumerating the folder (or drive) at path answers from now on.
    void SetEnumResult(const QString& path, ShellFolder::EnumResult result);
    void SetSpecialFolderAvailable(int csidl, bool available);
    void SetRegistrationRefused(bool refused) { registrationRefused = refused; }

    // Posts a change notification to every registered receiver, as the
    // shell does: identifiers of path (and newPath when given).
    void Notify(std::uint32_t event, const QString& path, const QString& newPath = QString());

    // How often a folder's children were enumerated ("computer:",
    // "network:", "trash:" for the special folders).
    int Enumerations(const QString& path) const;
    int TotalEnumerations() const;
    bool Registered() const { return !registrations.empty(); }
    // The values of the last registration.
    int LastSources() const { return lastSources; }
    std::uint32_t LastEvents() const { return lastEvents; }
    int LastMessage() const { return lastMessage; }
    bool LastRecursive() const { return lastRecursive; }
    bool LastWholeNamespace() const { return lastWholeNamespace; }
    bool RedrawLocked() const { return locked != nullptr; }
    int RedrawLocks() const { return redrawLocks; }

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

    // The store behind the folder objects (FakeShellNamespace.cpp).
    struct Store;

private:
    std::shared_ptr<Store> store;
    std::unique_ptr<ShellIconList> icons;
    struct Registration {
        unsigned long handle = 0;
        QPointer<QObject> receiver;
        std::uint32_t events = 0;
        int message = 0;
    };
    std::vector<Registration> registrations;
    unsigned long nextHandle = 1;
    bool registrationRefused = false;
    int lastSources = 0;
    std::uint32_t lastEvents = 0;
    int lastMessage = 0;
    bool lastRecursive = false;
    bool lastWholeNamespace = false;
    RedrawTarget* locked = nullptr;
    int redrawLocks = 0;
};
