#pragma once

#include "folders/ItemIdList.h"
#include "folders/ShellFolder.h"

#include <QString>
#include <cstdint>
#include <memory>

class QObject;
class ShellIconList;

// Something whose redrawing can be held back while it changes in bulk (the
// folder tree's window).
class RedrawTarget {
public:
    virtual ~RedrawTarget() = default;
    virtual void SetRedrawSuppressed(bool suppressed) = 0;
};

// Where change notifications are registered for: one item (none = the
// whole namespace) and whether its descendants count.
struct ChangeNotifyEntry {
    const ItemIdList* pidl = nullptr;
    bool fRecursive = true;
};

// The shell namespace as the folder tree uses it: exactly the shell's
// operations it needs, so that the tree runs over the Linux file system
// (LinuxShellNamespace) or over an in-memory tree in tests
// (FakeShellNamespace, tests/support), chosen where the tree is made.
// Everything happens on the user-interface thread.
class ShellNamespace {
public:
    virtual ~ShellNamespace() = default;

    enum class IconState { Closed, Open };

    // The absolute identifier of a special folder (CSIDL_DESKTOP,
    // CSIDL_DRIVES, CSIDL_NETWORK, CSIDL_BITBUCKET, CSIDL_DESKTOPDIRECTORY);
    // false when this system has no such folder.
    virtual bool GetSpecialFolderLocation(int csidl, ItemIdList& id) = 0;

    // The file-system path of an absolute identifier (exact text, see
    // PathText.h); false, with an empty path, when it names no file-system
    // item.
    virtual bool GetPathFromIdList(const ItemIdList& id, QString& path) = 0;

    // The index in the small-icon list of an item's icon, closed or open.
    virtual int GetIconIndex(const ItemIdList& id, IconState state) = 0;

    // The shared list of small icons (the namespace keeps it).
    virtual const ShellIconList* GetSmallIconList(const ItemIdList& id) = 0;

    // The folder object of the namespace's root, the desktop.
    virtual std::shared_ptr<ShellFolder> GetDesktopFolder() = 0;

    // Frees an identifier that the namespace handed over.
    virtual void FreeItemId(ItemIdList& id) { id.Clear(); }

    // Registers receiver for the events (SHCNE_...) of the entry: each one
    // arrives as a ShellChangeEvent with that message number, posted to
    // receiver. Answers the registration's handle, 0 when refused.
    virtual unsigned long ChangeNotifyRegister(
        QObject* receiver, int sources, std::uint32_t events, int message, const ChangeNotifyEntry& entry)
        = 0;
    // Ends a registration; false when the handle is not one.
    virtual bool ChangeNotifyDeregister(unsigned long handle) = 0;

    // Holds back the redrawing of target until LockWindowUpdate(nullptr);
    // one target at a time.
    virtual bool LockWindowUpdate(RedrawTarget* target) = 0;

    // Whether a path (exact text) names an existing item.
    virtual bool PathExists(const QString& path) = 0;
};
