/*
 * Answers questions about item lists: which list stands for a special folder, what path a list
 * names and which icon it gets. The constructor gives one shared set of places to the change
 * watcher and the desktop folder, so they work from the same folders and mount table path. Paths
 * are joined as bytes and become text as the last step. Change registrations go straight to the
 * watcher. Of the object's own members, only the redraw lock's target changes after construction.
 */
#include "folders/LinuxShellNamespace.h"

#include "folders/LinuxChangeWatcher.h"
#include "folders/LinuxShellFolder.h"
#include "folders/MountTable.h"
#include "settings/PathText.h"
#include "folders/ShellIconList.h"

#include <sys/stat.h>
#include <utility>

namespace {
// Indexes into the small-icon list.
enum IconIndex : int {
    // The order must match the icon names passed to ShellIconList in the constructor: FolderIcon
    // is 0 and pairs with "folder", NetworkMountIcon is 8 and pairs with "folder-remote".
    FolderIcon,
    OpenFolderIcon,
    DesktopIcon,
    ComputerIcon,
    NetworkIcon,
    RecycleBinIcon,
    DiskIcon,
    RemovableIcon,
    NetworkMountIcon,
};

// The test for a trailing slash matters for the root: "/" and "home" give "/home", not "//home".
QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}
} // namespace

// Members are initialized in the order the header declares them. places must stay ahead of watcher
// and desktop, whose initializers read it.
LinuxShellNamespace::LinuxShellNamespace(LinuxShellPlaces found)
    : places(std::make_shared<const LinuxShellPlaces>(std::move(found)))
    , watcher(std::make_shared<LinuxChangeWatcher>(places))
    , desktop(std::make_shared<LinuxShellFolder>(
          LinuxShellFolder::Kind::Desktop, places->desktopFolder, places, watcher))
    , icons(std::make_unique<ShellIconList>(
          QStringList { "folder", "folder-open", "user-desktop", "computer", "network-workgroup",
              "user-trash", "drive-harddisk", "drive-removable-media", "folder-remote" },
          QStringList { "emblem-shared", "emblem-symbolic-link" }))
{
}

// Defined here, where ShellIconList.h is included, because destroying the unique_ptr needs the
// complete type.
LinuxShellNamespace::~LinuxShellNamespace() = default;

// When a folder is refused, id keeps the value the caller passed in.
bool LinuxShellNamespace::GetSpecialFolderLocation(int csidl, ItemIdList& id)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
        id = ItemIdList();
        return true;
    case CSIDL_DRIVES:
        id = ItemIdList::OneElement(ItemIdList::ComputerElement, 0, QByteArray());
        return true;
    // Default rules are enough here: ParseMountInfo applies them to Local and Removable entries,
    // so they cannot change which mounts are Network.
    case CSIDL_NETWORK:
        // The network exists while something is mounted from it; the mount
        // table is read, never the mounts themselves.
        if (MountTable::NetworkMounts(MountTable::Read(places->mountInfoPath, QByteArray(), {})).empty())
            return false;
        id = ItemIdList::OneElement(ItemIdList::NetworkElement, 0, QByteArray());
        return true;
    case CSIDL_BITBUCKET:
        if (places->trashFolder.isEmpty())
            return false;
        id = ItemIdList::OneElement(ItemIdList::RecycleBinElement, 0, QByteArray());
        return true;
    case CSIDL_DESKTOPDIRECTORY:
        // Unlike the empty list of CSIDL_DESKTOP, this is a one-element list, but
        // GetPathFromIdList gives the same path for both.
        id = ItemIdList::OneElement(ItemIdList::PathElement, 0, places->desktopFolder);
        return true;
    default:
        return false;
    }
}

// The first element picks the starting folder, and next is the index of the first element still to
// be appended. Computer, mount "/media/usb", folder "a" starts at "/media/usb" with next = 2 and
// ends as "/media/usb/a". On failure path is left empty.
bool LinuxShellNamespace::GetPathFromIdList(const ItemIdList& id, QString& path)
{
    path.clear();
    const std::vector<ItemIdList::Element> elements = id.Elements();
    QByteArray bytes = places->desktopFolder;
    std::size_t next = 0;
    if (!elements.empty()) {
        switch (elements[0].elementClass) {
        case ItemIdList::FolderElement:
            // next stays 0, so the loop below appends this first element to the desktop folder.
            break;
        case ItemIdList::PathElement:
        case ItemIdList::MountElement:
            bytes = elements[0].name;
            next = 1;
            break;
        case ItemIdList::ComputerElement:
        case ItemIdList::NetworkElement:
            // A mount below the computer or the network starts the path.
            if (elements.size() < 2 || elements[1].elementClass != ItemIdList::MountElement)
                return false;
            bytes = elements[1].name;
            next = 2;
            break;
        case ItemIdList::RecycleBinElement:
            if (elements.size() < 2 || places->trashFolder.isEmpty())
                return false;
            // The XDG trash keeps the deleted items themselves in its "files" folder. The bin
            // alone has no path, and next = 1 makes the loop append the item's name.
            bytes = Join(places->trashFolder, "files");
            next = 1;
            break;
        default:
            return false;
        }
    }
    for (; next < elements.size(); ++next) {
        // Past the starting point each element must be a plain subfolder; a mount or special item
        // deeper in the list makes the whole list fail.
        if (elements[next].elementClass != ItemIdList::FolderElement)
            return false;
        bytes = Join(bytes, elements[next].name);
    }
    path = PathText::FromBytes(bytes);
    return true;
}

// Only the last element decides, and state matters only for the default case, so special items and
// mounts look the same open or closed.
int LinuxShellNamespace::GetIconIndex(const ItemIdList& id, IconState state)
{
    if (id.IsDesktop())
        return DesktopIcon;
    const ItemIdList::Element last = id.Last();
    switch (last.elementClass) {
    case ItemIdList::ComputerElement:
        return ComputerIcon;
    case ItemIdList::NetworkElement:
        return NetworkIcon;
    case ItemIdList::RecycleBinElement:
        return RecycleBinIcon;
    case ItemIdList::MountElement:
        // Tested before RemovableFlag, so a mount carrying both flags gets the network icon.
        if (last.flags & ItemIdList::NetworkFlag)
            return NetworkMountIcon;
        return last.flags & ItemIdList::RemovableFlag ? RemovableIcon : DiskIcon;
    default:
        return state == IconState::Open ? OpenFolderIcon : FolderIcon;
    }
}

// The list stays owned by the namespace, so the pointer must not be used after the namespace is
// destroyed.
const ShellIconList* LinuxShellNamespace::GetSmallIconList(const ItemIdList&)
{
    return icons.get();
}

std::shared_ptr<ShellFolder> LinuxShellNamespace::GetDesktopFolder()
{
    return desktop;
}

unsigned long LinuxShellNamespace::ChangeNotifyRegister(
    QObject* receiver, int, std::uint32_t events, int message, const ChangeNotifyEntry&)
{
    // Every registration covers the whole namespace, recursively: all the
    // loaded folders and the mount table.
    return watcher->Register(receiver, events, message);
}

// Takes the handle that ChangeNotifyRegister returned.
bool LinuxShellNamespace::ChangeNotifyDeregister(unsigned long handle)
{
    return watcher->Deregister(handle);
}

// One target at most is locked at a time, and null unlocks it. Locks are not counted: locking the
// same target twice succeeds both times, and a single unlock releases it. The pointer is not
// owned, so the target must outlive its lock.
bool LinuxShellNamespace::LockWindowUpdate(RedrawTarget* target)
{
    if (target == nullptr) {
        if (locked == nullptr)
            return false;
        locked->SetRedrawSuppressed(false);
        locked = nullptr;
        return true;
    }
    if (locked != nullptr && locked != target)
        return false;
    locked = target;
    target->SetRedrawSuppressed(true);
    return true;
}

bool LinuxShellNamespace::PathExists(const QString& path)
{
    // stat follows links, so a link whose target is gone counts as missing, as does a path that
    // stat cannot reach for lack of permission.
    struct stat status;
    return ::stat(PathText::ToBytes(path).constData(), &status) == 0;
}
