/*
 * Keeps folders, drives and network items in one flat list, where an item names its parent by key,
 * and answers shell queries by searching that list. The namespace and the folder objects it hands
 * out share the list, so a change made by the test shows at the next query of a folder already
 * bound. An identifier element carries the item's path as UTF-8, which leads back to the item.
 * Enumerators hold a copy of the children instead, and notifications wait in Qt's event queue
 * until the event loop runs.
 */
#include "FakeShellNamespace.h"

#include "folders/ShellChangeEvent.h"
#include "folders/ShellIconList.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <set>

namespace {
const QString ComputerKey = QStringLiteral("computer:");
const QString NetworkKey = QStringLiteral("network:");
const QString RecycleBinKey = QStringLiteral("trash:");

// The order must match the icon names given to ShellIconList in the constructor: OpenFolderIcon is
// 1, and "folder-open" stands at index 1 there.
enum IconIndex : int {
    FolderIcon,
    OpenFolderIcon,
    DesktopIcon,
    ComputerIcon,
    NetworkIcon,
    RecycleBinIcon,
    DriveIcon
};

QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A slash at 0 ("/home") or none at all (-1) gives the root; "/home/user" has its last slash
    // at 5 and gives "/home".
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString LastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}
} // namespace

struct FakeShellNamespace::Store {
    enum class ItemKind { Folder, Drive, NetworkItem };
    struct Item {
        QString path;
        QString parent; // the key of the folder that lists it
        ItemKind kind = ItemKind::Folder;
        Traits traits;
        QString label; // drives
        bool hasMedium = true; // drives
    };

    // Also the key of the desktop's own folder object, so folders added directly below this path
    // are the desktop's children.
    QString desktopFolder;
    std::vector<Item> items; // in the order the shell lists them
    std::map<QString, ShellFolder::EnumResult> enumResults;
    std::map<QString, int> enumerations;
    std::set<int> missingSpecialFolders;

    // The pointer goes into the vector, so it holds only until items are added or erased. With two
    // items of one path, the first added is found.
    const Item* Find(const QString& path) const
    {
        const auto found
            = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.path == path; });
        return found == items.end() ? nullptr : &*found;
    }

    // The item an element names.
    const Item* FromElement(const ItemIdList::Element& element) const
    {
        // The class only decides whether to search: a path element naming a mount point finds the
        // drive just as a mount element does. The special nodes are no items and give null.
        if (element.elementClass != ItemIdList::FolderElement
            && element.elementClass != ItemIdList::MountElement
            && element.elementClass != ItemIdList::PathElement)
            return nullptr;
        return Find(QString::fromUtf8(element.name));
    }
};

namespace {
using Store = FakeShellNamespace::Store;

// Walks a snapshot of the children: items added or removed after EnumObjects do not disturb a walk
// under way, and Reset goes over the same snapshot again.
class FakeEnumerator : public ShellEnumerator {
public:
    explicit FakeEnumerator(std::vector<ItemIdList> children)
        : children(std::move(children))
    {
    }
    void Reset() override { next = 0; }
    bool Next(ItemIdList& child) override
    {
        if (next >= children.size())
            return false;
        child = children[next++];
        return true;
    }

private:
    std::vector<ItemIdList> children;
    std::size_t next = 0;
};

void SetText(STRRET& name, const QString& text)
{
    name.uType = STRRET_WSTR;
    name.pOleStr = text;
}

// Holds a key rather than an item, so the object stays usable after its folder is removed or
// renamed; it then finds no children under the old key. It must be owned by a shared_ptr, because
// BindToObject may answer the object itself.
class FakeFolder : public ShellFolder, public std::enable_shared_from_this<FakeFolder> {
public:
    FakeFolder(std::shared_ptr<Store> store, QString key)
        : store(std::move(store))
        , key(std::move(key))
    {
    }

    EnumResult EnumObjects(std::uint32_t, std::unique_ptr<ShellEnumerator>& enumerator) override
    {
        // Counted before the outcome is known, so refused enumerations count too.
        ++store->enumerations[key];
        const auto result = store->enumResults.find(key);
        // An entry of Started is no override: the drive check and the normal listing below still
        // apply. Another result wins over both.
        if (result != store->enumResults.end() && result->second != EnumResult::Started)
            return result->second;
        if (const Store::Item* drive = store->Find(key);
            drive != nullptr && drive->kind == Store::ItemKind::Drive && !drive->hasMedium)
            return EnumResult::NotReady;
        std::vector<ItemIdList> children;
        for (const Store::Item& item : store->items) {
            if (item.parent != key)
                continue;
            // Network items go out as folder elements as well; their kind is found again through
            // the path.
            const auto elementClass
                = item.kind == Store::ItemKind::Drive ? ItemIdList::MountElement : ItemIdList::FolderElement;
            children.push_back(ItemIdList::OneElement(elementClass, 0, item.path.toUtf8()));
        }
        enumerator = std::make_unique<FakeEnumerator>(std::move(children));
        return EnumResult::Started;
    }

    bool GetAttributesOf(const ItemIdList& child, std::uint32_t& attributes) override
    {
        const ItemIdList::Element element = child.At(0);
        // Cleared first, so a failure leaves no flags of an earlier call behind.
        attributes = 0;
        if (child.IsDesktop() || element.elementClass == ItemIdList::ComputerElement
            || element.elementClass == ItemIdList::NetworkElement
            || element.elementClass == ItemIdList::RecycleBinElement) {
            attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
            return true;
        }
        const Store::Item* item = store->FromElement(element);
        if (item == nullptr || item->traits.attributesFail)
            return false;
        // The subfolder flag is set without looking for children, so an empty folder carries it
        // too and its emptiness shows only on enumeration.
        attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        if (!item->traits.isVirtual && item->kind != Store::ItemKind::NetworkItem)
            attributes |= SFGAO_FILESYSTEM;
        if (item->traits.isLink)
            attributes |= SFGAO_LINK;
        if (item->traits.isShared)
            attributes |= SFGAO_SHARE;
        return true;
    }

    std::shared_ptr<ShellFolder> BindToObject(const ItemIdList& child) override
    {
        if (child.IsDesktop())
            return shared_from_this();
        const ItemIdList::Element element = child.At(0);
        switch (element.elementClass) {
        case ItemIdList::ComputerElement:
            return std::make_shared<FakeFolder>(store, ComputerKey);
        case ItemIdList::NetworkElement:
            return std::make_shared<FakeFolder>(store, NetworkKey);
        case ItemIdList::RecycleBinElement:
            return std::make_shared<FakeFolder>(store, RecycleBinKey);
        default:
            break;
        }
        const Store::Item* item = store->FromElement(element);
        // A missing medium does not matter here: binding to such a drive succeeds, and NotReady
        // comes only from EnumObjects.
        if (item == nullptr || item->traits.bindFails)
            return nullptr;
        return std::make_shared<FakeFolder>(store, item->path);
    }

    bool GetDisplayNameOf(const ItemIdList& child, std::uint32_t flags, STRRET& name) override
    {
        name = STRRET();
        const bool parsing = flags & SHGDN_FORPARSING;
        const ItemIdList::Element element = child.At(0);
        if (child.IsDesktop()) {
            SetText(name, parsing ? store->desktopFolder : QStringLiteral("Bureau"));
            return true;
        }
        switch (element.elementClass) {
        case ItemIdList::ComputerElement:
            SetText(name, parsing ? QStringLiteral("computer:///") : QStringLiteral("Ordinateur"));
            return true;
        case ItemIdList::NetworkElement:
            SetText(name, parsing ? QStringLiteral("network:///") : QStringLiteral("Réseau"));
            return true;
        case ItemIdList::RecycleBinElement:
            SetText(name, parsing ? QStringLiteral("trash:///") : QStringLiteral("Corbeille"));
            return true;
        default:
            break;
        }
        const Store::Item* item = store->FromElement(element);
        // The normal name is asked for by the absence of both flags, not by a bit of its own,
        // hence the comparison with 0.
        if (item == nullptr || item->traits.namesFail
            || (item->traits.normalNameFails && (flags & (SHGDN_INFOLDER | SHGDN_FORPARSING)) == 0))
            return false;
        // Tested before SHGDN_INFOLDER, so a request with both flags gets the full path.
        if (parsing) {
            SetText(name, item->path);
        } else if (item->kind == Store::ItemKind::Drive) {
            // A drive's name comes in the record itself; without a medium,
            // its mount point.
            const QByteArray label
                = (item->hasMedium ? item->label : item->path).toUtf8().left(STRRET_CSTR_BYTES - 1);
            // The cut above counts UTF-8 bytes, not characters: an accented letter such as é takes
            // two of them.
            name.uType = STRRET_CSTR;
            std::memcpy(name.cStr, label.constData(), std::size_t(label.size()));
        } else if (flags & SHGDN_INFOLDER) {
            // The last component, read in place in the identifier.
            name.uType = STRRET_OFFSET;
            // For "/home/user" the last slash is at 5, so the offset is NameOffset + 6, where
            // "user" begins. It is taken from the element's bytes, since positions in the QString
            // differ once a name holds accents.
            name.uOffset = unsigned(ItemIdList::NameOffset + element.name.lastIndexOf('/') + 1);
        } else {
            SetText(name, LastComponent(item->path));
        }
        return true;
    }

    bool ParseDisplayName(const QString& displayName, ItemIdList& child) override
    {
        if (key != ComputerKey || !displayName.startsWith('/'))
            return false;
        QString mountPoint = displayName;
        // "/media/usb/" becomes "/media/usb", the form in which a drive added without the slash is
        // stored; the root "/" is kept whole.
        if (mountPoint.size() > 1 && mountPoint.endsWith('/'))
            mountPoint.chop(1);
        // No lookup is made: a path that is no drive parses too, and fails only when the
        // identifier is used to find an item.
        child = ItemIdList::OneElement(ItemIdList::MountElement, 0, mountPoint.toUtf8());
        return true;
    }

private:
    std::shared_ptr<Store> store;
    QString key;
};
} // namespace

FakeShellNamespace::FakeShellNamespace(QString desktopFolder)
    : store(std::make_shared<Store>())
    , icons(
          std::make_unique<ShellIconList>(QStringList { "folder", "folder-open", "user-desktop", "computer",
                                              "network-workgroup", "user-trash", "drive-harddisk" },
              QStringList { "emblem-shared", "emblem-symbolic-link" }))
{
    store->desktopFolder = std::move(desktopFolder);
}

// Defined here, where ShellIconList.h is included, because destroying the unique_ptr needs the
// complete type.
FakeShellNamespace::~FakeShellNamespace() = default;

void FakeShellNamespace::AddFolder(const QString& path)
{
    AddFolder(path, Traits());
}

void FakeShellNamespace::AddFolder(const QString& path, Traits traits)
{
    Store::Item item;
    item.path = path;
    // The parent need not exist yet: the folder is listed as soon as something enumerates that
    // key, so the order of adding matters only among siblings.
    item.parent = ParentOf(path);
    item.traits = traits;
    store->items.push_back(item);
}

void FakeShellNamespace::AddNetworkItem(const QString& name, const QString& parent)
{
    Store::Item item;
    item.kind = Store::ItemKind::NetworkItem;
    // "PC" below "GROUP" gets the path "//GROUP/PC" and the parent "//GROUP". ParentOf would not
    // do here, as it turns "//GROUP" into "/".
    item.parent = parent.isEmpty() ? NetworkKey : QStringLiteral("//") + parent;
    item.path = parent.isEmpty() ? QStringLiteral("//") + name : QStringLiteral("//") + parent + '/' + name;
    item.traits.isVirtual = true;
    store->items.push_back(item);
}

void FakeShellNamespace::AddDrive(const QString& mountPoint, const QString& label)
{
    AddDrive(mountPoint, label, Traits());
}

void FakeShellNamespace::AddDrive(const QString& mountPoint, const QString& label, Traits traits)
{
    Store::Item item;
    item.kind = Store::ItemKind::Drive;
    item.path = mountPoint;
    // The drive belongs to the computer whatever its mount point, so enumerating "/media" does not
    // list a drive at "/media/usb".
    item.parent = ComputerKey;
    item.label = label;
    item.traits = traits;
    store->items.push_back(item);
}

void FakeShellNamespace::RemoveMedium(const QString& mountPoint)
{
    // The closing slash keeps neighbours apart: "/media/usb/" does not match "/media/usb2/photos".
    // For the root no second slash is added, since "//" would match no ordinary folder.
    const QString below = mountPoint.endsWith('/') ? mountPoint : mountPoint + '/';
    std::erase_if(store->items, [&](const Store::Item& item) {
        return item.kind != Store::ItemKind::Drive && item.path.startsWith(below);
    });
    for (Store::Item& item : store->items)
        if (item.kind == Store::ItemKind::Drive && item.path == mountPoint)
            item.hasMedium = false;
}

void FakeShellNamespace::InsertMedium(const QString& mountPoint, const QString& label)
{
    for (Store::Item& item : store->items) {
        if (item.kind == Store::ItemKind::Drive && item.path == mountPoint) {
            item.hasMedium = true;
            item.label = label;
        }
    }
}

void FakeShellNamespace::SetDriveLabel(const QString& mountPoint, const QString& label)
{
    for (Store::Item& item : store->items)
        if (item.kind == Store::ItemKind::Drive && item.path == mountPoint)
            item.label = label;
}

void FakeShellNamespace::RemoveFolder(const QString& path)
{
    // Drives mounted below the path stay. So do the enumeration count and any result set for the
    // path, which a folder added there again takes over.
    std::erase_if(store->items, [&](const Store::Item& item) {
        return item.kind != Store::ItemKind::Drive && (item.path == path || item.path.startsWith(path + '/'));
    });
}

void FakeShellNamespace::RenameFolder(const QString& path, const QString& newName)
{
    // Directly below the root the separator is already there: "/a" renamed to "b" gives "/b", not
    // "//b".
    const QString newPath = ParentOf(path) + (ParentOf(path) == "/" ? "" : "/") + newName;
    for (Store::Item& item : store->items) {
        // With "/a/b" renamed to "c", "/a/b/d" becomes "/a/c" followed by "/d". Unlike removal,
        // this also moves drives mounted below.
        if (item.path == path)
            item.path = newPath;
        else if (item.path.startsWith(path + '/'))
            item.path = newPath + item.path.mid(path.size());
        // The parent key is stored apart from the path and must follow it, or the children would
        // stay listed under the old key.
        if (item.parent == path)
            item.parent = newPath;
        else if (item.parent.startsWith(path + '/'))
            item.parent = newPath + item.parent.mid(path.size());
    }
}

// The path is used as a folder key, so "computer:", "network:" and "trash:" work as well. The
// entry does not follow a rename.
void FakeShellNamespace::SetEnumResult(const QString& path, ShellFolder::EnumResult result)
{
    store->enumResults[path] = result;
}

void FakeShellNamespace::SetSpecialFolderAvailable(int csidl, bool available)
{
    if (available)
        store->missingSpecialFolders.erase(csidl);
    else
        store->missingSpecialFolders.insert(csidl);
}

void FakeShellNamespace::Notify(std::uint32_t event, const QString& path, const QString& newPath)
{
    // Leaves the store alone, so the test makes the matching change itself. A receiver destroyed
    // without deregistering has turned null in its QPointer and is skipped.
    for (const Registration& registration : registrations) {
        if (registration.receiver.isNull() || !(registration.events & event))
            continue;
        // Built anew for each receiver because the event takes them over. The whole path sits in
        // one element, not in a chain of one per folder.
        ItemIdList first = ItemIdList::OneElement(ItemIdList::PathElement, 0, path.toUtf8());
        ItemIdList second = newPath.isEmpty()
            ? ItemIdList()
            : ItemIdList::OneElement(ItemIdList::PathElement, 0, newPath.toUtf8());
        // postEvent takes ownership of the event and returns at once; the receiver handles it
        // later, from the event loop.
        QCoreApplication::postEvent(registration.receiver.data(),
            new ShellChangeEvent(registration.message, event, std::move(first), std::move(second)));
    }
}

int FakeShellNamespace::Enumerations(const QString& path) const
{
    const auto found = store->enumerations.find(path);
    return found == store->enumerations.end() ? 0 : found->second;
}

int FakeShellNamespace::TotalEnumerations() const
{
    int total = 0;
    for (const auto& [path, count] : store->enumerations)
        total += count;
    return total;
}

bool FakeShellNamespace::GetSpecialFolderLocation(int csidl, ItemIdList& id)
{
    // On failure id is left as it was. A csidl unknown to the switch below fails even when it was
    // set available.
    if (store->missingSpecialFolders.count(csidl) > 0)
        return false;
    switch (csidl) {
    case CSIDL_DESKTOP:
        id = ItemIdList();
        return true;
    case CSIDL_DRIVES:
        id = ItemIdList::OneElement(ItemIdList::ComputerElement, 0, QByteArray());
        return true;
    case CSIDL_NETWORK:
        id = ItemIdList::OneElement(ItemIdList::NetworkElement, 0, QByteArray());
        return true;
    case CSIDL_BITBUCKET:
        id = ItemIdList::OneElement(ItemIdList::RecycleBinElement, 0, QByteArray());
        return true;
    case CSIDL_DESKTOPDIRECTORY:
        id = ItemIdList::OneElement(ItemIdList::PathElement, 0, store->desktopFolder.toUtf8());
        return true;
    default:
        return false;
    }
}

bool FakeShellNamespace::GetPathFromIdList(const ItemIdList& id, QString& path)
{
    path.clear();
    if (id.IsDesktop()) {
        path = store->desktopFolder;
        return true;
    }
    // Here the identifier may have several elements and the last names the item, whereas the
    // folder methods take a child and read its first.
    const ItemIdList::Element last = id.Last();
    // Answered without a search, so the path of a folder already removed can still be read from
    // the identifier of its notification.
    if (last.elementClass == ItemIdList::PathElement) {
        path = QString::fromUtf8(last.name);
        return true;
    }
    const Store::Item* item = store->FromElement(last);
    if (item == nullptr || item->traits.isVirtual || item->kind == Store::ItemKind::NetworkItem)
        return false;
    path = item->path;
    return true;
}

int FakeShellNamespace::GetIconIndex(const ItemIdList& id, IconState state)
{
    if (id.IsDesktop())
        return DesktopIcon;
    switch (id.Last().elementClass) {
    case ItemIdList::ComputerElement:
        return ComputerIcon;
    case ItemIdList::NetworkElement:
        return NetworkIcon;
    case ItemIdList::RecycleBinElement:
        return RecycleBinIcon;
    case ItemIdList::MountElement:
        return DriveIcon;
    // Only folders differ between the open and closed state. The class alone decides, so a path
    // element gets a folder icon even when it names a drive.
    default:
        return state == IconState::Open ? OpenFolderIcon : FolderIcon;
    }
}

const ShellIconList* FakeShellNamespace::GetSmallIconList(const ItemIdList&)
{
    // The namespace keeps ownership, so the pointer is good only while it lives.
    return icons.get();
}

std::shared_ptr<ShellFolder> FakeShellNamespace::GetDesktopFolder()
{
    // This folder lists only items below the desktop path; the computer, network and recycle bin
    // are reached through GetSpecialFolderLocation.
    return std::make_shared<FakeFolder>(store, store->desktopFolder);
}

unsigned long FakeShellNamespace::ChangeNotifyRegister(
    QObject* receiver, int sources, std::uint32_t events, int message, const ChangeNotifyEntry& entry)
{
    // Recorded before the refusal, so a test can read what was asked for even when the
    // registration failed.
    lastSources = sources;
    lastEvents = events;
    lastMessage = message;
    lastRecursive = entry.fRecursive;
    lastWholeNamespace = entry.pidl == nullptr;
    // 0 means refused; real handles start at 1.
    if (registrationRefused)
        return 0;
    Registration registration;
    registration.handle = nextHandle++;
    registration.receiver = receiver;
    registration.events = events;
    registration.message = message;
    registrations.push_back(registration);
    return registration.handle;
}

bool FakeShellNamespace::ChangeNotifyDeregister(unsigned long handle)
{
    const auto count = registrations.size();
    std::erase_if(
        registrations, [&](const Registration& registration) { return registration.handle == handle; });
    // An unknown handle erases nothing, so the size is unchanged and the answer is false.
    return registrations.size() != count;
}

bool FakeShellNamespace::LockWindowUpdate(RedrawTarget* target)
{
    // A null target releases the lock, and fails when there is none. The target is kept as a plain
    // pointer, so it must outlive its lock.
    if (target == nullptr) {
        if (locked == nullptr)
            return false;
        locked->SetRedrawSuppressed(false);
        locked = nullptr;
        return true;
    }
    // One lock at a time: a second request is refused, even from the same target, and is not
    // counted.
    if (locked != nullptr)
        return false;
    locked = target;
    ++redrawLocks;
    target->SetRedrawSuppressed(true);
    return true;
}

bool FakeShellNamespace::PathExists(const QString& path)
{
    // The desktop folder exists without having been added as an item.
    return path == store->desktopFolder || store->Find(path) != nullptr;
}
