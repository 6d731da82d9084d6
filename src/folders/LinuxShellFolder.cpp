/*
 * Presents the desktop, the computer, the network and ordinary folders through one class, told
 * apart by kind. Real folders are listed from disk and reported to the shared watcher, while
 * computer and network list entries of the mount table. An element's class byte decides how its
 * name is read: a folder element is relative to this folder's path, and mount and path elements
 * carry an absolute one. BindToObject builds the next folder from that, handing on the same places
 * and watcher. The mount table read last stays in mounts for later name lookups.
 */
#include "folders/LinuxShellFolder.h"

#include "folders/DirectoryListing.h"
#include "folders/LinuxChangeWatcher.h"
#include "settings/PathText.h"

#include <cstring>
#include <set>
#include <utility>

namespace {
// The names of the desktop's virtual items, in the program's language.
const char* const DesktopName = "Bureau";
const char* const ComputerName = "Ordinateur";
const char* const NetworkName = "Réseau";
const char* const RecycleBinName = "Corbeille";

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

void SetText(STRRET& name, const QString& text)
{
    name.uType = STRRET_WSTR;
    name.pOleStr = text;
}

// A name that fits is handed back in the record itself.
void SetBytes(STRRET& name, const QByteArray& bytes)
{
    // The comparison leaves room for the closing zero: the longest name stored in the record has
    // STRRET_CSTR_BYTES - 1 bytes, and longer ones go out as text.
    if (bytes.size() >= STRRET_CSTR_BYTES) {
        SetText(name, PathText::FromBytes(bytes));
        return;
    }
    name.uType = STRRET_CSTR;
    std::memcpy(name.cStr, bytes.constData(), std::size_t(bytes.size()));
    name.cStr[bytes.size()] = 0;
}

// Walks a snapshot of the folder, so later changes on disk do not disturb it. Each identifier is
// built only when asked for, and child is left untouched at the end.
class FolderEnumerator : public ShellEnumerator {
public:
    explicit FolderEnumerator(std::vector<DirectoryListing::Subfolder> subfolders)
        : subfolders(std::move(subfolders))
    {
    }
    void Reset() override { next = 0; }
    bool Next(ItemIdList& child) override
    {
        if (next >= subfolders.size())
            return false;
        const DirectoryListing::Subfolder& subfolder = subfolders[next++];
        child = ItemIdList::OneElement(
            ItemIdList::FolderElement, subfolder.isLink ? ItemIdList::LinkFlag : 0, subfolder.name);
        return true;
    }

private:
    std::vector<DirectoryListing::Subfolder> subfolders;
    std::size_t next = 0;
};

class ListEnumerator : public ShellEnumerator {
public:
    explicit ListEnumerator(std::vector<ItemIdList> children)
        : children(std::move(children))
    {
    }
    void Reset() override { next = 0; }
    bool Next(ItemIdList& child) override
    {
        if (next >= children.size())
            return false;
        // The identifier is copied, not moved, so that it can be handed out again after Reset.
        child = children[next++];
        return true;
    }

private:
    std::vector<ItemIdList> children;
    std::size_t next = 0;
};

// Yields at most one flag; a mount of any other class gets 0.
std::uint8_t MountFlags(const MountTable::MountEntry& entry)
{
    switch (entry.mountClass) {
    case MountTable::MountClass::Removable:
        return ItemIdList::RemovableFlag;
    case MountTable::MountClass::Network:
        return ItemIdList::NetworkFlag;
    default:
        return 0;
    }
}
} // namespace

LinuxShellFolder::LinuxShellFolder(Kind kind, QByteArray path, std::shared_ptr<const LinuxShellPlaces> places,
    std::shared_ptr<LinuxChangeWatcher> watcher)
    : kind(kind)
    , path(std::move(path))
    , places(std::move(places))
    , watcher(std::move(watcher))
{
}

LinuxShellFolder::~LinuxShellFolder()
{
    // loaded is set only once the watcher has counted this object, so a folder that was never
    // listed, or whose listing failed, releases nothing.
    if (loaded)
        watcher->FolderReleased(path);
}

ShellFolder::EnumResult LinuxShellFolder::EnumObjects(
    std::uint32_t, std::unique_ptr<ShellEnumerator>& enumerator)
{
    // Only folders are ever listed, whatever the flags: files are never
    // read, and a dot folder is not shown.
    switch (kind) {
    case Kind::Computer:
    case Kind::Network:
        return EnumerateMounts(enumerator);
    // The desktop is read from its own path like any folder; its virtual items are not added to
    // this listing.
    case Kind::Desktop:
    case Kind::FileSystem:
        break;
    }
    return EnumerateFolder(enumerator);
}

ShellFolder::EnumResult LinuxShellFolder::EnumerateFolder(std::unique_ptr<ShellEnumerator>& enumerator)
{
    std::vector<DirectoryListing::Subfolder> subfolders;
    int errorNumber = 0;
    switch (DirectoryListing::ListSubfolders(path, subfolders, errorNumber)) {
    // Both failures return before the watcher or the enumerator is touched, so an earlier
    // successful listing stays registered as it was.
    case DirectoryListing::Result::AccessDenied:
        return EnumResult::AccessDenied;
    case DirectoryListing::Result::NotReady:
        return EnumResult::NotReady;
    case DirectoryListing::Result::Listed:
        break;
    }
    // Dot folders are left out, as the desktop's file dialogs leave them out.
    std::erase_if(subfolders, [](const DirectoryListing::Subfolder& subfolder) {
        return DirectoryListing::IsDotName(subfolder.name);
    });
    // The link names are gathered after the dot folders are gone and before the list is moved into
    // the enumerator.
    std::set<QByteArray> linkNames;
    for (const DirectoryListing::Subfolder& subfolder : subfolders)
        if (subfolder.isLink)
            linkNames.insert(subfolder.name);
    // The watcher counts users, so one object may count itself only once. Listing a folder three
    // times makes one FolderLoaded and two FolderRelinked calls, matched by the single release in
    // the destructor.
    if (loaded) {
        watcher->FolderRelinked(path, std::move(linkNames));
    } else {
        watcher->FolderLoaded(path, std::move(linkNames));
        loaded = true;
    }
    enumerator = std::make_unique<FolderEnumerator>(std::move(subfolders));
    return EnumResult::Started;
}

ShellFolder::EnumResult LinuxShellFolder::EnumerateMounts(std::unique_ptr<ShellEnumerator>& enumerator)
{
    // The table is read afresh for each listing. A table with nothing to show still gives Started,
    // with an enumerator that ends at once.
    ReadMounts();
    const std::vector<MountTable::MountEntry> shown
        = kind == Kind::Computer ? MountTable::ComputerMounts(mounts) : MountTable::NetworkMounts(mounts);
    std::vector<ItemIdList> children;
    children.reserve(shown.size());
    // The element's name is the whole mount point, such as "/media/disk", which lets BindToObject
    // use it without joining it to a path.
    for (const MountTable::MountEntry& entry : shown)
        children.push_back(
            ItemIdList::OneElement(ItemIdList::MountElement, MountFlags(entry), entry.mountPoint));
    enumerator = std::make_unique<ListEnumerator>(std::move(children));
    return EnumResult::Started;
}

void LinuxShellFolder::ReadMounts()
{
    // Replacing the vector invalidates pointers that FindMount returned earlier.
    mounts = MountTable::Read(places->mountInfoPath, places->byLabelFolder, places->MountRules());
}

// The result points into mounts and holds until the next ReadMounts; it is null when the mount
// point is not in the table read last.
const MountTable::MountEntry* LinuxShellFolder::FindMount(const QByteArray& mountPoint) const
{
    for (const MountTable::MountEntry& entry : mounts)
        if (entry.mountPoint == mountPoint)
            return &entry;
    return nullptr;
}

bool LinuxShellFolder::GetAttributesOf(const ItemIdList& child, std::uint32_t& attributes)
{
    // An empty identifier means this folder itself, which only the desktop answers for. The return
    // value tells whether attributes applies, since it is filled in either way.
    if (child.IsDesktop()) {
        attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        return kind == Kind::Desktop;
    }
    // No folder is read here: whether a folder has subfolders is known
    // only by reading it, so every folder offers to expand and loses its
    // button when it turns out empty.
    const ItemIdList::Element element = child.At(0);
    switch (element.elementClass) {
    case ItemIdList::ComputerElement:
    case ItemIdList::NetworkElement:
    case ItemIdList::RecycleBinElement:
        attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        return kind == Kind::Desktop;
    case ItemIdList::MountElement:
    case ItemIdList::PathElement:
        attributes = SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        return true;
    case ItemIdList::FolderElement:
        attributes = SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        if (element.flags & ItemIdList::LinkFlag)
            attributes |= SFGAO_LINK;
        return true;
    default:
        attributes = 0;
        return false;
    }
}

// Looks at the first element only and does not touch the disk: a folder that is missing or
// unreadable still binds, and the failure appears when it is listed.
std::shared_ptr<ShellFolder> LinuxShellFolder::BindToObject(const ItemIdList& child)
{
    if (child.IsDesktop())
        return shared_from_this();
    const ItemIdList::Element element = child.At(0);
    const auto make = [&](Kind kind, QByteArray path) {
        return std::make_shared<LinuxShellFolder>(kind, std::move(path), places, watcher);
    };
    switch (element.elementClass) {
    case ItemIdList::ComputerElement:
        // Computer and network have no place on disk. Their empty path is what makes a folder
        // element under them fail to bind or to give a parsing name.
        return make(Kind::Computer, QByteArray());
    case ItemIdList::NetworkElement:
        return make(Kind::Network, QByteArray());
    case ItemIdList::RecycleBinElement:
        if (places->trashFolder.isEmpty())
            return nullptr;
        // The recycle bin lists the folders put in the trash.
        return make(Kind::FileSystem, Join(places->trashFolder, "files"));
    case ItemIdList::MountElement:
    case ItemIdList::PathElement:
        return make(Kind::FileSystem, element.name);
    case ItemIdList::FolderElement:
        if (path.isEmpty())
            return nullptr;
        // A folder element holds a bare name: "docs" inside "/home" becomes "/home/docs".
        return make(Kind::FileSystem, Join(path, element.name));
    default:
        return nullptr;
    }
}

bool LinuxShellFolder::GetDisplayNameOf(const ItemIdList& child, std::uint32_t flags, STRRET& name)
{
    // The caller hands a cleared record; only what tells the form is reset.
    name.uType = STRRET_WSTR;
    name.pOleStr.reset();
    // The parsing form is the full path or a fixed address for a virtual item; the other form is
    // the name shown to the user.
    const bool parsing = flags & SHGDN_FORPARSING;
    if (child.IsDesktop()) {
        if (kind != Kind::Desktop)
            return false;
        SetText(name, parsing ? PathText::FromBytes(path) : QString::fromUtf8(DesktopName));
        return true;
    }
    const ItemIdList::Element element = child.At(0);
    switch (element.elementClass) {
    case ItemIdList::ComputerElement:
        SetText(name, QString::fromUtf8(parsing ? "computer:///" : ComputerName));
        return true;
    case ItemIdList::NetworkElement:
        SetText(name, QString::fromUtf8(parsing ? "network:///" : NetworkName));
        return true;
    case ItemIdList::RecycleBinElement:
        SetText(name, QString::fromUtf8(parsing ? "trash:///" : RecycleBinName));
        return true;
    case ItemIdList::MountElement: {
        if (parsing) {
            SetText(name, PathText::FromBytes(element.name));
            return true;
        }
        // mounts is filled by EnumerateMounts and ParseDisplayName; until one of them has run on
        // this object, the lookup finds nothing and the path serves as the name.
        const MountTable::MountEntry* entry = FindMount(element.name);
        // A mount point whose file system went is named by its path.
        SetBytes(name, entry != nullptr ? MountTable::NormalName(*entry).toUtf8() : element.name);
        return true;
    }
    case ItemIdList::PathElement:
        if (parsing)
            SetText(name, PathText::FromBytes(element.name));
        else
            SetText(name, PathText::ForDisplay(element.name.mid(element.name.lastIndexOf('/') + 1)));
        return true;
    case ItemIdList::FolderElement:
        if (parsing) {
            if (path.isEmpty())
                return false;
            SetText(name, PathText::FromBytes(Join(path, element.name)));
        } else {
            // The name as the directory holds it, read in place.
            name.uType = STRRET_OFFSET;
            name.uOffset = ItemIdList::NameOffset;
        }
        return true;
    default:
        return false;
    }
}

bool LinuxShellFolder::ParseDisplayName(const QString& displayName, ItemIdList& child)
{
    // Only a mount point can be parsed, and only by the two folders that list mounts; child is
    // left untouched on refusal.
    if (kind != Kind::Computer && kind != Kind::Network)
        return false;
    QByteArray mountPoint = PathText::ToBytes(displayName);
    if (!mountPoint.startsWith('/'))
        return false;
    // Mount points are compared byte for byte, so "/media/disk/" is cut to "/media/disk". The
    // length test keeps the root "/" from becoming empty.
    if (mountPoint.size() > 1 && mountPoint.endsWith('/'))
        mountPoint.chop(1);
    ReadMounts();
    const MountTable::MountEntry* entry = FindMount(mountPoint);
    // A path that is not mounted now still gives an identifier, with no flags, and counts as
    // success.
    child = ItemIdList::OneElement(
        ItemIdList::MountElement, entry != nullptr ? MountFlags(*entry) : 0, mountPoint);
    return true;
}
