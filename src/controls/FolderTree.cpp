/*
 * Shows the shell namespace as a tree of folders and keeps it in step with change notifications.
 * Activate() builds the root and the special nodes, then registers notifyWindow, whose events
 * reach HandleShellChange(). Other folders are read when first needed: CanExpand() calls
 * FillChildren() for a node without children, and the mouse and key handlers ask it before Qt
 * opens anything. A refresh empties a node with ClearChildren() so that the same path reads it
 * again. FFolderOptions and FDisplayMode shape the nodes, and redrawLockDepth holds back drawing
 * across nested calls.
 */
#include "controls/FolderTree.h"

#include "settings/PathText.h"
#include "folders/ShellChangeEvent.h"
#include "folders/ShellTypes.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOption>
#include <QObject>
#include <QSessionManager>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr std::uint32_t NotifiedEvents
    = SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_RENAMEFOLDER;
// Registration and NotifyWindow::event must use the same number, or the notifications would pass
// unrecognised.
constexpr int NotifyMessage = ShellNotifyMessage;
constexpr std::uint32_t AttributesAsked = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_SHARE | SFGAO_LINK;
const QString Separator = QStringLiteral("/");

// Folds only the ASCII letters; accented letters keep their case.
QString MapAscii(const QString& text, TDisplayMode mode)
{
    if (mode == dmAsis)
        return text;
    QString mapped = text;
    for (QChar& c : mapped) {
        // Only the 26 unaccented letters move: "été" in upper case becomes "éTé".
        const char16_t u = c.unicode();
        if (mode == dmUppercase && u >= 'a' && u <= 'z')
            c = QChar(char16_t(u - 'a' + 'A'));
        else if (mode == dmLowercase && u >= 'A' && u <= 'Z')
            c = QChar(char16_t(u - 'A' + 'a'));
    }
    return mapped;
}

QString LowerAscii(const QString& text)
{
    return MapAscii(text, dmLowercase);
}

// A path less one trailing separator; "/" stays "/".
QString WithoutTrailingSeparator(const QString& path)
{
    if (path.size() > 1 && path.endsWith('/'))
        return path.left(path.size() - 1);
    return path;
}

QString Join(const QString& folder, const QString& name)
{
    // Join("/", "home") gives "/home" and Join("/home", "music") gives "/home/music", so the root
    // path never yields a double slash.
    return folder.endsWith('/') ? folder + name : folder + Separator + name;
}

bool IsSpecialKind(std::uint8_t kind)
{
    // The desktop root and the items below the network node are not special: they are sorted by
    // caption like folders.
    return kind == nkNetwork || kind == nkRecycleBin || kind == nkComputer;
}

// The bytes of a zero-terminated text of at most room bytes.
QByteArray TerminatedBytes(const char* text, std::size_t room)
{
    // strnlen stops at room, so a text that lacks its terminator is not read past its buffer.
    return QByteArray(text, qsizetype(strnlen(text, room)));
}

// A busy cursor for as long as it lives.
class BusyCursor {
public:
    // Qt stacks override cursors, so nested instances are fine as long as each one restores
    // exactly once.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
} // namespace

bool TTreeNode::operator<(const QTreeWidgetItem& other) const
{
    // Only items of NodeType can be cast to TTreeNode; items of another type are left to Qt's own
    // comparison.
    if (other.type() != NodeType)
        return QTreeWidgetItem::operator<(other);
    return TFolderTree::CompareNodes(this, static_cast<const TTreeNode*>(&other)) < 0;
}

// Holds back the tree's redrawing; nested locks count, and only the
// outermost one asks the namespace to lock and unlock.
class TFolderTree::RedrawLock {
public:
    explicit RedrawLock(TFolderTree& tree)
        : tree(tree)
    {
        // The depth is tested before it grows: an outer lock sees 0 and locks, an inner one sees 1
        // and does nothing. The destructor mirrors this, unlocking when the count is back at 0.
        if (tree.redrawLockDepth++ == 0)
            tree.shell->LockWindowUpdate(&tree);
    }
    ~RedrawLock()
    {
        if (--tree.redrawLockDepth == 0)
            tree.shell->LockWindowUpdate(nullptr);
    }
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;

private:
    TFolderTree& tree;
};

// The hidden window the namespace posts change notifications to.
class TFolderTree::NotifyWindow : public QObject {
public:
    explicit NotifyWindow(TFolderTree* tree)
        : QObject(tree)
        , tree(tree)
    {
    }

    bool event(QEvent* event) override
    {
        if (event->type() != ShellChangeEvent::TypeOf(NotifyMessage))
            return QObject::event(event);
        // Exceptions must not travel through Qt's event delivery, so they end here and go to
        // ReportError().
        try {
            tree->HandleShellChange(static_cast<ShellChangeEvent&>(*event));
        } catch (...) {
            tree->ReportError(std::current_exception());
        }
        return true;
    }

private:
    TFolderTree* tree;
};

namespace {
const ShellIconList* SmallIconListOf(ShellNamespace& shell)
{
    // The desktop directory's identifier is only needed to ask for the icon list and is freed
    // before returning.
    ItemIdList desktopDirectory;
    shell.GetSpecialFolderLocation(CSIDL_DESKTOPDIRECTORY, desktopDirectory);
    const ShellIconList* icons = shell.GetSmallIconList(desktopDirectory);
    shell.FreeItemId(desktopDirectory);
    return icons;
}
} // namespace

// The initialisers after shell call through it, since the parameter has been moved from; shell
// must therefore be declared before them in the class.
TFolderTree::TFolderTree(std::shared_ptr<ShellNamespace> shellNamespace, QWidget* owner)
    : QTreeWidget(owner)
    , shell(std::move(shellNamespace))
    , desktopFolder(shell->GetDesktopFolder())
    , imageList(SmallIconListOf(*shell))
    , notifyWindow(new NotifyWindow(this))
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAnimated(false);
    connect(this, &QTreeWidget::itemExpanded, this, &TFolderTree::OnItemExpanded);
#if QT_CONFIG(sessionmanager)
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // When the session ends, an answer of 0 from QueryEndSession() cancels the logout.
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (QueryEndSession() == 0)
                manager.cancel();
        });
    }
#endif
}

TFolderTree::~TFolderTree()
{
    Deactivate();
}

void TFolderTree::SetRedrawSuppressed(bool suppressed)
{
    setUpdatesEnabled(!suppressed);
}

void TFolderTree::ReportError(std::exception_ptr error)
{
    // Without a handler the error is only logged; rethrowing it is how the text of a
    // std::exception is recovered from the pointer.
    if (errorHandler) {
        errorHandler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("Torvelle folder tree: %s", e.what());
    } catch (...) {
        qWarning("Torvelle folder tree: unknown error");
    }
}

void TFolderTree::setActive(bool active)
{
    if (active == FActive)
        return;
    if (active)
        Activate();
    else
        Deactivate();
}

void TFolderTree::Activate()
{
    // Set before the work, so that if building or registering throws, setActive(false) still runs
    // Deactivate() and clears what was made.
    FActive = true;
    {
        RedrawLock lock(*this);
        BuildRoot();
    }
    SyncRecycleBin();
    SyncNetworkNode();
    ApplyDisplayMode();
    // Registered last, so that no notification is asked for before the tree it would refresh
    // exists.
    RegisterChangeNotify();
}

void TFolderTree::Deactivate()
{
    // Notifications stop before the nodes go. Deleting the root takes it out of the tree along
    // with everything below it, and a null root does no harm, so this can run on an inactive tree.
    DeregisterChangeNotify();
    delete RootNode();
    FActive = false;
}

void TFolderTree::setFolderOptions(SFolderOption options)
{
    // When the tree is inactive the options are only stored, and Activate() applies them. On an
    // active tree the special nodes follow at once, while foVirtualFirst affects only nodes added
    // from now on.
    FFolderOptions = options;
    if (!FActive)
        return;
    SyncRecycleBin();
    SyncNetworkNode();
}

void TFolderTree::setDisplayMode(TDisplayMode mode)
{
    FDisplayMode = mode;
    if (FActive)
        ApplyDisplayMode();
}

TTreeNode* TFolderTree::RootNode() const
{
    return topLevelItemCount() > 0 ? static_cast<TTreeNode*>(topLevelItem(0)) : nullptr;
}

TTreeNode* TFolderTree::FindNodeOfKind(std::uint8_t kind) const
{
    // The computer, network and recycle-bin nodes are children of the root
    // and no deeper node is of their kinds: for them the root's level is all
    // there is to scan.
    TTreeNode* root = RootNode();
    if (root == nullptr)
        return nullptr;
    if (root->Data.Kind == kind)
        return root;
    if (IsSpecialKind(kind)) {
        for (int i = 0; i < root->childCount(); ++i)
            if (root->Child(i)->Data.Kind == kind)
                return root->Child(i);
        return nullptr;
    }
    // Other kinds give the first match in display order, each parent before its children.
    for (QTreeWidgetItemIterator it(root); *it; ++it)
        if (static_cast<TTreeNode*>(*it)->Data.Kind == kind)
            return static_cast<TTreeNode*>(*it);
    return nullptr;
}

bool TFolderTree::HasChildren(const TTreeNode* node)
{
    // Reads the indicator, not the child count: a folder that has not been read yet can have a
    // button and no children.
    return node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TFolderTree::setHasChildren(TTreeNode* node, bool hasChildren)
{
    node->setChildIndicatorPolicy(
        hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFolderTree::ReleaseItemId(ItemIdList& id)
{
    shell->FreeItemId(id);
}

// Gives an empty text when the identifier has no path, and cuts the path at its first zero
// character.
QString TFolderTree::ItemIdToPath(const ItemIdList& id)
{
    QString path;
    if (!shell->GetPathFromIdList(id, path))
        return QString();
    const qsizetype zero = path.indexOf(QChar(0));
    return zero < 0 ? path : path.left(zero);
}

TPathInfo TFolderTree::GetSpecialFolder(int csidl)
{
    TPathInfo info;
    ItemIdList id;
    // Found stays false when the system has no such folder. Otherwise the identifier passes to the
    // caller, who must give it to ReleaseItemId().
    if (!shell->GetSpecialFolderLocation(csidl, id))
        return info;
    info.Found = true;
    info.Path = ItemIdToPath(id);
    info.Icon = shell->GetIconIndex(id, ShellNamespace::IconState::Closed);
    info.OpenIcon = shell->GetIconIndex(id, ShellNamespace::IconState::Open);
    info.ItemId = std::move(id);
    return info;
}

QString TFolderTree::GetItemName(const ItemIdList& Id, std::uint32_t Flags, ShellFolder* Folder)
{
    // The folder can answer with an offset into the identifier, a fixed buffer or a string object,
    // and each form is turned into a QString below.
    STRRET name;
    if (Folder != nullptr)
        Folder->GetDisplayNameOf(Id, Flags, name);
    // Bytes handed back by the folder are the file system's: a parsing name
    // keeps them exactly, a name for display shows what is not UTF-8 as
    // replacement characters.
    const auto text = [&](const QByteArray& bytes) {
        return (Flags & SHGDN_FORPARSING) ? PathText::FromBytes(bytes) : PathText::ForDisplay(bytes);
    };
    switch (name.uType) {
    case STRRET_OFFSET:
        // The offset must fall inside the identifier, and the text may run only to its end: offset
        // 4 in 20 bytes leaves at most 16 to read.
        if (name.uOffset < Id.Size())
            return text(TerminatedBytes(
                reinterpret_cast<const char*>(Id.Data()) + name.uOffset, Id.Size() - name.uOffset));
        return QString();
    case STRRET_CSTR:
        return text(TerminatedBytes(name.cStr, sizeof name.cStr));
    default:
        break;
    }
    if (name.pOleStr.has_value())
        return *name.pOleStr;
    // A missing normal name falls back to the parsing name. The second call has other flags, so it
    // cannot recurse again.
    if (Flags == SHGDN_NORMAL)
        return GetItemName(Id, SHGDN_FORPARSING, Folder);
    return QString();
}

TFilePathList TFolderTree::GetItemNames(const ItemIdList& Id, ShellFolder* Folder)
{
    if (Folder == nullptr)
        Folder = desktopFolder.get();
    TFilePathList names;
    names.NormalName = GetItemName(Id, SHGDN_NORMAL, Folder);
    names.ParsingName = GetItemName(Id, SHGDN_FORPARSING, Folder);
    names.InFolderName = GetItemName(Id, SHGDN_INFOLDER, Folder);
    return names;
}

QString TFolderTree::MapCaption(const QString& displayName) const
{
    return MapAscii(displayName, FDisplayMode);
}

TTreeNode* TFolderTree::MakeFolderNode(const ItemIdList& Id, TTreeNode* Parent, bool Force, bool& isVirtual)
{
    // Id is relative to the parent, so names and attributes are asked of the parent's folder
    // object; the root is asked of the desktop folder.
    ShellFolder* parentFolder = Parent != nullptr ? Parent->Data.Folder.get() : desktopFolder.get();
    const TFilePathList names = GetItemNames(Id, parentFolder);

    // Without a parent, or when the query fails, no attribute is set and the item counts as
    // virtual. This is why the root has to be made with Force.
    std::uint32_t attributes = 0;
    if (Parent != nullptr) {
        attributes = AttributesAsked;
        if (parentFolder == nullptr || !parentFolder->GetAttributesOf(Id, attributes))
            attributes = 0;
    }
    isVirtual = !(attributes & SFGAO_FILESYSTEM);
    // Items on the network are kept although they may not belong to the file system; without this
    // the filter below would drop them.
    if (Parent != nullptr && (Parent->Data.Kind == nkNetwork || Parent->Data.Kind == nkNetworkChild))
        isVirtual = false;
    // isVirtual is already set here, but the caller gets no node and has nothing to release.
    if (!Force && isVirtual)
        return nullptr;

    auto* node = new TTreeNode;
    // The parent's identifier is put in front, so each node holds an absolute one that can be used
    // without walking up the tree.
    if (Parent != nullptr)
        node->Data.ItemId = ItemIdList::Combine(Parent->Data.ItemId.Data(), Parent->Data.ItemId.Size(), Id);
    else
        node->Data.ItemId = ItemIdList::Combine(nullptr, 0, Id);
    // IdSize has 16 bits: a size above 65535 is held at that limit instead of wrapping round to a
    // small number.
    node->Data.IdSize = std::uint16_t(std::min<std::size_t>(node->Data.ItemId.Size(), 0xFFFF));

    // A virtual item's icon is looked up by its relative identifier, the others by the absolute
    // one.
    const ItemIdList& iconId = isVirtual ? Id : node->Data.ItemId;
    node->ImageIndex = shell->GetIconIndex(iconId, ShellNamespace::IconState::Closed);
    node->SelectedIndex = (attributes & SFGAO_FOLDER)
        ? shell->GetIconIndex(iconId, ShellNamespace::IconState::Open)
        : node->ImageIndex;

    node->Data.Path = names.ParsingName;
    node->Data.DisplayName = names.InFolderName;
    node->Data.Kind = nkFolder;
    node->Data.Folder = Parent != nullptr
        ? (parentFolder != nullptr ? parentFolder->BindToObject(Id) : nullptr)
        : desktopFolder;
    // Items directly under the network node get a "//name" path. RevalidateSelection() knows them
    // by that prefix, and NodePath() returns nothing for their kind.
    if (Parent != nullptr && Parent->Data.Kind == nkNetwork) {
        node->Data.Kind = nkNetworkChild;
        node->Data.Path = QStringLiteral("//") + names.InFolderName;
    }

    // Overlay 0 marks a share, 1 a link and -1 neither; an item that is both shows as a share.
    node->OverlayIndex = (attributes & SFGAO_SHARE) ? 0 : (attributes & SFGAO_LINK) ? 1 : -1;
    setHasChildren(node, attributes & SFGAO_HASSUBFOLDER);
    node->setText(0, MapCaption(node->Data.DisplayName));
    // A place of the computer is named by its label or its folder's name;
    // where it is mounted shows on hovering.
    if (Parent != nullptr && Parent->Data.Kind == nkComputer)
        node->setToolTip(0, PathText::ForDisplay(node->Data.Path));
    node->setIcon(0, imageList.NodeIcon(node->ImageIndex, node->SelectedIndex, node->OverlayIndex));
    return node;
}

TTreeNode* TFolderTree::AddFolderNode(const ItemIdList& Id, TTreeNode* Parent, bool Force)
{
    bool isVirtual = false;
    TTreeNode* node = MakeFolderNode(Id, Parent, Force, isVirtual);
    if (node == nullptr)
        return nullptr;
    // The root goes in at position 0, where RootNode() looks for it.
    if (Parent == nullptr)
        insertTopLevelItem(0, node);
    else if (isVirtual && FFolderOptions.Contains(foVirtualFirst))
        Parent->insertChild(0, node);
    else
        Parent->addChild(node);
    return node;
}

void TFolderTree::BuildRoot()
{
    // The root is first made as an ordinary folder node, then its caption, path and kind are
    // replaced. The kind matters most, since FindNodeOfKind() and the sorting go by it.
    TPathInfo desktop = GetSpecialFolder(CSIDL_DESKTOP);
    FDesktopDir = desktop.Path;
    if (!desktop.Found)
        return; // no desktop: the tree stays empty rather than failing
    TTreeNode* root = AddFolderNode(desktop.ItemId, nullptr, true);
    ReleaseItemId(desktop.ItemId);
    const TFilePathList rootNames = GetItemNames(root->Data.ItemId, root->Data.Folder.get());
    root->setText(0, rootNames.NormalName);
    root->Data.Path = FDesktopDir;
    root->Data.DisplayName = rootNames.NormalName;
    root->Data.Kind = nkDesktop;

    TPathInfo drives = GetSpecialFolder(CSIDL_DRIVES);
    TTreeNode* computer = nullptr;
    if (drives.Found) {
        computer = AddFolderNode(drives.ItemId, root, true);
        const TFilePathList names = GetItemNames(drives.ItemId, root->Data.Folder.get());
        ReleaseItemId(drives.ItemId);
        computer->setText(0, names.NormalName);
        // The computer is not a directory, so it has no path; its children carry the mount points.
        computer->Data.Path.clear();
        computer->Data.DisplayName = names.NormalName;
        computer->Data.Kind = nkComputer;
    }

    // The computer node is already there, so FillChildren() takes its slower branch, which sorts
    // old and new children together and puts the computer first.
    FillChildren(root);
    // FillChildren() turns the indicator off when it adds nothing, even if the computer node is
    // there, so it is set again from the real count.
    setHasChildren(root, root->childCount() > 0);
    Expand(root);
    if (computer != nullptr)
        Expand(computer);
}

TTreeNode* TFolderTree::AddSpecialNode(int csidl, std::uint8_t kind, const QString& path)
{
    TTreeNode* root = RootNode();
    if (root == nullptr)
        return nullptr;
    TPathInfo info = GetSpecialFolder(csidl);
    if (!info.Found)
        return nullptr; // this system has no such folder: no node
    // Forced, because special folders are usually not part of the file system and would be
    // filtered out. The node starts as a plain folder and gets its kind below.
    TTreeNode* node = AddFolderNode(info.ItemId, root, true);
    const TFilePathList names
        = GetItemNames(info.ItemId, kind == nkNetwork ? desktopFolder.get() : root->Data.Folder.get());
    ReleaseItemId(info.ItemId);
    node->setText(0, names.NormalName);
    node->Data.Path = path;
    node->Data.DisplayName = names.NormalName;
    node->Data.Kind = kind;
    return node;
}

void TFolderTree::SyncRecycleBin()
{
    TTreeNode* bin = FindNodeOfKind(nkRecycleBin);
    // Deleting the item also takes it out of its parent, and deleting null does nothing, so
    // calling this repeatedly changes nothing more.
    if (!FFolderOptions.Contains(foRecycleBin))
        delete bin;
    else if (bin == nullptr)
        AddSpecialNode(CSIDL_BITBUCKET, nkRecycleBin, QString());
}

void TFolderTree::SyncNetworkNode()
{
    // Works like SyncRecycleBin(), except that the node's path is "//", the prefix shared by its
    // children.
    TTreeNode* network = FindNodeOfKind(nkNetwork);
    if (!FFolderOptions.Contains(foNetworkNeighborhood))
        delete network;
    else if (network == nullptr)
        AddSpecialNode(CSIDL_NETWORK, nkNetwork, QStringLiteral("//"));
}

bool TFolderTree::FillChildren(TTreeNode* Node)
{
    BusyCursor busy;
    RedrawLock lock(*this);
    // FillChildren() only adds: a node that already holds its folders must be emptied first, or
    // they would appear twice. It returns true only if it added something.
    if (!Node->Data.Folder)
        return false; // a folder that could not be bound cannot be read
    std::unique_ptr<ShellEnumerator> enumerator;
    switch (Node->Data.Folder->EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, enumerator)) {
    case ShellFolder::EnumResult::NotReady:
        // The button stays, so that opening the node later tries again, for instance once a medium
        // is in the drive.
        setHasChildren(Node, true);
        return false;
    case ShellFolder::EnumResult::AccessDenied:
        // Reading it again gives the same answer: no button that cannot open.
        setHasChildren(Node, false);
        return false;
    case ShellFolder::EnumResult::Started:
        break;
    }

    // The new nodes are put in at once, in the order that inserting them
    // one by one would give.
    QList<QTreeWidgetItem*> first;
    QList<QTreeWidgetItem*> last;
    enumerator->Reset();
    ItemIdList item;
    while (enumerator->Next(item)) {
        bool isVirtual = false;
        TTreeNode* node = MakeFolderNode(item, Node, false, isVirtual);
        // The node holds its own combined identifier by now, so the enumerated one is released
        // whether or not a node was made.
        ReleaseItemId(item);
        if (node == nullptr)
            continue;
        // Prepending repeats what inserting at position 0 would do: virtual items A then B end up
        // as B, A.
        if (isVirtual && FFolderOptions.Contains(foVirtualFirst))
            first.prepend(node);
        else
            last.append(node);
    }
    const bool added = !first.isEmpty() || !last.isEmpty();
    setHasChildren(Node, added);
    if (!added)
        return false;
    // Computers and network places keep the order in which they were enumerated.
    const bool sorted = Node->Data.Kind != nkNetwork && Node->Data.Kind != nkComputer;
    if (sorted && Node->childCount() == 0) {
        // Enumerated nodes are never special: their captions decide. Each
        // caption is folded once; folded captions compare by character code
        // exactly as CompareCaptions compares the captions.
        std::vector<std::pair<QString, QTreeWidgetItem*>> byCaption;
        byCaption.reserve(std::size_t(first.size() + last.size()));
        for (QTreeWidgetItem* node : first + last)
            byCaption.emplace_back(MapAscii(node->text(0), dmUppercase), node);
        // A stable sort keeps "Music" and "MUSIC", which fold to the same text, in the order they
        // were found.
        std::stable_sort(byCaption.begin(), byCaption.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<QTreeWidgetItem*> ordered;
        ordered.reserve(qsizetype(byCaption.size()));
        for (const auto& entry : byCaption)
            ordered.append(entry.second);
        Node->addChildren(ordered);
        return true;
    }
    // Reached when the node already has children or is not to be sorted. sortChildren() then
    // compares through TTreeNode::operator<, which knows about special nodes.
    if (!first.isEmpty())
        Node->insertChildren(0, first);
    Node->addChildren(last);
    if (sorted)
        Node->sortChildren(0, Qt::AscendingOrder);
    return true;
}

int TFolderTree::CompareNodes(const TTreeNode* A, const TTreeNode* B)
{
    const bool aSpecial = IsSpecialKind(A->Data.Kind);
    const bool bSpecial = IsSpecialKind(B->Data.Kind);
    // A special node comes before an ordinary one, and two special nodes compare as equal,
    // whatever their captions.
    if (aSpecial || bSpecial)
        return aSpecial == bSpecial ? 0 : (aSpecial ? -1 : 1);
    return CompareCaptions(A->text(0), B->text(0));
}

int TFolderTree::CompareCaptions(const QString& a, const QString& b)
{
    // Letters are compared without ASCII case, then the shorter text goes first: "Doc" comes
    // before "docs", since their three common letters match. Accented letters compare by character
    // code, so "Zoo" comes before "École".
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t ca = a.at(i).unicode();
        char16_t cb = b.at(i).unicode();
        if (ca >= 'a' && ca <= 'z')
            ca = char16_t(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = char16_t(cb - 'a' + 'A');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TFolderTree::ApplyDisplayMode()
{
    TTreeNode* root = RootNode();
    if (root == nullptr)
        return;
    RedrawLock lock(*this);
    root->setText(0, MapCaption(root->Data.DisplayName));
    for (QTreeWidgetItemIterator it(root); *it; ++it) {
        auto* node = static_cast<TTreeNode*>(*it);
        // Always mapped from the stored DisplayName, not from the shown text, so going from upper
        // case back to dmAsis recovers the original letters.
        node->setText(0, MapCaption(node->Data.DisplayName));
    }
}

void TFolderTree::ClearChildren(TTreeNode* Node)
{
    RedrawLock lock(*this);
    // The computer and network nodes are not found again by reading a folder, so they survive
    // while their siblings are deleted.
    bool keepsSome = false;
    for (int i = 0; i < Node->childCount(); ++i) {
        const std::uint8_t kind = Node->Child(i)->Data.Kind;
        keepsSome = keepsSome || kind == nkNetwork || kind == nkComputer;
    }
    if (!keepsSome) {
        const QList<QTreeWidgetItem*> children = Node->takeChildren();
        qDeleteAll(children);
    } else {
        // Runs backwards because each deletion moves the later children down by one.
        for (int i = Node->childCount() - 1; i >= 0; --i) {
            const std::uint8_t kind = Node->Child(i)->Data.Kind;
            if (kind != nkNetwork && kind != nkComputer)
                delete Node->child(i);
        }
    }
    // The button comes back even though the node may now be empty, so the next opening reads the
    // folder again.
    setHasChildren(Node, true);
}

void TFolderTree::CollapseAll(TTreeNode* node)
{
    // Children are closed before their parent, so that opening the parent again does not show old
    // branches still open.
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->childCount() > 0)
            CollapseAll(node->Child(i));
    if (node->isExpanded())
        node->setExpanded(false);
}

bool TFolderTree::CanExpand(TTreeNode* node)
{
    try {
        // A node that has children is taken as read and is not read again; to force a new reading,
        // call ClearChildren() first. An exception while reading counts as a refusal.
        if (node->childCount() > 0)
            return true;
        RedrawLock lock(*this);
        return FillChildren(node);
    } catch (...) {
        return false;
    }
}

bool TFolderTree::Expand(TTreeNode* node)
{
    if (node->isExpanded())
        return true;
    if (!CanExpand(node))
        return false;
    // The children exist by now, so the itemExpanded signal this sends finds nothing to do in
    // OnItemExpanded().
    node->setExpanded(true);
    return node->isExpanded();
}

void TFolderTree::OnItemExpanded(QTreeWidgetItem* item)
{
    // Every expansion of the tree's own and of the user's ran the rule
    // before: the node has its children. Only another caller's
    // QTreeWidgetItem::setExpanded opens a node unread; the rule then runs
    // now, and closes it again when it refuses.
    if (item->type() != TTreeNode::NodeType || item->childCount() > 0)
        return;
    auto* node = static_cast<TTreeNode*>(item);
    if (!CanExpand(node))
        node->setExpanded(false);
}

TTreeNode* TFolderTree::ExpandButtonAt(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (item == nullptr || item->type() != TTreeNode::NodeType)
        return nullptr;
    // When the root is drawn without decoration it has no button to hit.
    if (item->parent() == nullptr && !rootIsDecorated())
        return nullptr;
    // The button is drawn in the indentation just before the item's own
    // rectangle, where QTreeView looks for it.
    const QRect itemRect = visualItemRect(item);
    // With an indentation of 20 and an item starting at x = 40, the strip examined covers x = 20
    // to 39; in a right-to-left layout it lies past the right edge. The style then says where in
    // that strip the button is.
    QStyleOption option;
    option.initFrom(this);
    option.rect = isRightToLeft() ? QRect(itemRect.right() + 1, itemRect.top(), indentation(), itemRect.height())
                                  : QRect(itemRect.left() - indentation(), itemRect.top(), indentation(),
                                      itemRect.height());
    const QRect button = style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &option, this);
    return button.contains(pos) ? static_cast<TTreeNode*>(item) : nullptr;
}

bool TFolderTree::MayOpen(TTreeNode* node)
{
    // True means that Qt may handle the event as usual. That includes no node, an open node, which
    // would only close, and a node without a button; otherwise the answer comes from CanExpand(),
    // which may read the folder.
    if (node == nullptr || node->isExpanded() || (node->childCount() == 0 && !HasChildren(node)))
        return true;
    return CanExpand(node);
}

template <typename Handling> void TFolderTree::WithoutExpanding(Handling&& handling)
{
    // Qt still handles the event, so the row is selected and focused as usual, but it cannot open
    // the node. The setting is put back even when the handling throws.
    setItemsExpandable(false);
    try {
        handling();
    } catch (...) {
        setItemsExpandable(true);
        throw;
    }
    setItemsExpandable(true);
}

void TFolderTree::mousePressEvent(QMouseEvent* event)
{
    // The button opens its node on the press or on the release, as the style says.
    if (style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, this) == QEvent::MouseButtonPress
        && !MayOpen(ExpandButtonAt(event->position().toPoint()))) {
        WithoutExpanding([&] { QTreeWidget::mousePressEvent(event); });
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TFolderTree::mouseReleaseEvent(QMouseEvent* event)
{
    // Uses the same test as the press, for styles that act on the release; the hint lets only one
    // of the two handlers read the folder for a click.
    if (style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, this)
            == QEvent::MouseButtonRelease
        && !MayOpen(ExpandButtonAt(event->position().toPoint()))) {
        WithoutExpanding([&] { QTreeWidget::mouseReleaseEvent(event); });
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TFolderTree::keyPressEvent(QKeyEvent* event)
{
    // The arrow that opens a node points the way the tree is indented, so it is the left one in a
    // right-to-left layout.
    const int opening = isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
    const int key = event->key();
    auto* node = currentItem() != nullptr && currentItem()->type() == TTreeNode::NodeType
        ? static_cast<TTreeNode*>(currentItem())
        : nullptr;
    if (node == nullptr || (key != opening && key != Qt::Key_Plus && key != Qt::Key_Asterisk)) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Asterisk) {
        // Qt would open every node below, reading the whole file system
        // under it: one level, as Plus.
        Expand(node);
        event->accept();
        return;
    }
    // A refused node stays closed, and the key is marked as handled so that it does not go on to
    // the parent widget.
    if (!MayOpen(node)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

QString TFolderTree::NodePath(const TTreeNode* Node) const
{
    // An empty path tells the caller that the node stands for no directory.
    if (Node == nullptr || IsSpecialKind(Node->Data.Kind) || Node->Data.Kind == nkNetworkChild)
        return QString();
    // Every path the namespace gives is complete ("/" for the root file
    // system); nothing is appended.
    return Node->Data.Path;
}

QString TFolderTree::GetSelectedPath() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty() || selected.first()->type() != TTreeNode::NodeType)
        return QString();
    return NodePath(static_cast<const TTreeNode*>(selected.first()));
}

bool TFolderTree::IsDrivePath(const QString& path) const
{
    const TTreeNode* computer = FindNodeOfKind(nkComputer);
    if (computer == nullptr)
        return false;
    // Stored mount points are compared without a trailing separator, so path must come without one
    // too. Case must match exactly.
    for (int i = 0; i < computer->childCount(); ++i)
        if (WithoutTrailingSeparator(computer->Child(i)->Data.Path) == path)
            return true;
    return false;
}

QString TFolderTree::DriveOf(const QString& path) const
{
    // The drive holding a path: the deepest mount point it lies under.
    const TTreeNode* computer = FindNodeOfKind(nkComputer);
    QString drive;
    if (computer == nullptr)
        return drive;
    for (int i = 0; i < computer->childCount(); ++i) {
        const QString mountPoint = WithoutTrailingSeparator(computer->Child(i)->Data.Path);
        // The character after the mount point must be a separator: "/media/usb2" is not under
        // "/media/usb". It can be read because a path that starts with the mount point and differs
        // from it is longer.
        const bool under = path == mountPoint
            || (path.startsWith(mountPoint)
                && (mountPoint.endsWith('/') || path.at(mountPoint.size()) == '/'));
        // The longest match wins: with "/" and "/media/usb" mounted, "/media/usb/photos" belongs
        // to "/media/usb".
        if (under && mountPoint.size() > drive.size())
            drive = mountPoint;
    }
    return drive;
}

TTreeNode* TFolderTree::LocatePath(const QString& Path, bool Exact)
{
    // A path that cannot lie on any drive names no node.
    if (Path.isEmpty() || !Path.startsWith('/')) {
        clearSelection();
        return nullptr;
    }
    TTreeNode* root = RootNode();
    TTreeNode* computer = FindNodeOfKind(nkComputer);
    // Drives are recognised by the computer's children, so these must be read before the path is
    // split.
    if (computer != nullptr && computer->childCount() == 0)
        Expand(computer);

    // Components from the end: the desktop folder and a drive's mount point
    // are one component each.
    QString rest = WithoutTrailingSeparator(Path);
    const QString desktop = LowerAscii(FDesktopDir);
    QStringList components;
    // With "/media/usb" mounted, "/media/usb/photos/trip" splits into "/media/usb", "photos",
    // "trip". With only "/" mounted, "/home/music" splits into "/", "home", "music".
    while (!rest.isEmpty()) {
        if (LowerAscii(rest) == desktop || IsDrivePath(rest)) {
            components.prepend(rest);
            break;
        }
        const qsizetype slash = rest.lastIndexOf('/');
        const QString component = rest.mid(slash + 1);
        if (component.isEmpty()) {
            components.prepend(rest); // "/": the root file system
            break;
        }
        components.prepend(component);
        // The slash at position 0 is the root itself and is kept, so that the next turn can still
        // recognise "/" as a component.
        rest = slash == 0 ? Separator : rest.left(std::max<qsizetype>(slash, 0));
    }
    if (components.isEmpty()) {
        clearSelection();
        return nullptr;
    }

    // An exact match wins over one that differs only in ASCII case: on Linux
    // both folders can exist side by side.
    const auto findAmong = [](TTreeNode* parent, const QString& wanted, auto&& pathOf) -> TTreeNode* {
        TTreeNode* folded = nullptr;
        const QString wantedLower = LowerAscii(wanted);
        for (int i = 0; i < parent->childCount(); ++i) {
            TTreeNode* node = parent->Child(i);
            const QString path = pathOf(node);
            if (path == wanted)
                return node;
            if (folded == nullptr && LowerAscii(path) == wantedLower)
                folded = node;
        }
        return folded;
    };

    const QString& first = components.first();
    TTreeNode* current = nullptr;
    // A path inside the desktop folder is found directly under the root instead of through a
    // drive.
    if (root != nullptr && LowerAscii(root->Data.Path) == LowerAscii(first)) {
        current = root;
    } else if (computer != nullptr && computer->childCount() > 0) {
        current = findAmong(
            computer, first, [](TTreeNode* node) { return WithoutTrailingSeparator(node->Data.Path); });
        if (current == nullptr) {
            // Any case, as a person would type it.
            for (int i = 0; i < computer->childCount() && current == nullptr; ++i)
                if (WithoutTrailingSeparator(computer->Child(i)->Data.Path)
                        .compare(first, Qt::CaseInsensitive)
                    == 0)
                    current = computer->Child(i);
        }
    }
    if (current == nullptr) {
        clearSelection();
        return nullptr;
    }

    QString accumulated = first;
    for (qsizetype i = 1; i < components.size(); ++i) {
        // Unless Exact is set, unread folders on the way are read into the tree but not opened.
        // With Exact the search stays within the nodes already there.
        if (current->childCount() == 0 && !Exact)
            FillChildren(current);
        // Nodes store full paths, so the components are joined again before comparing: "/", then
        // "/home", then "/home/music".
        accumulated = Join(accumulated, components[i]);
        TTreeNode* found = findAmong(current, accumulated, [](TTreeNode* node) { return node->Data.Path; });
        // Exact needs the whole path; otherwise the deepest node reached is returned. Neither case
        // clears the selection, unlike a failure on the first component.
        if (found == nullptr) {
            if (Exact)
                return nullptr;
            break;
        }
        current = found;
    }
    return current;
}

void TFolderTree::HandleShellChange(ShellChangeEvent& Change)
{
    QString path;
    try {
        // The path must be taken before the two identifiers are released below. Both are released
        // even if it fails, and the empty path then matches no node.
        path = ItemIdToPath(Change.First());
    } catch (...) {
        path.clear();
    }
    ReleaseItemId(Change.First());
    ReleaseItemId(Change.Second());
    // The interrupt flag can accompany an event, so it is removed before the comparisons.
    const std::uint32_t event = Change.Event() & ~SHCNE_INTERRUPT;

    if (event == SHCNE_MKDIR || event == SHCNE_RMDIR || event == SHCNE_RENAMEFOLDER) {
        TTreeNode* node = nullptr;
        if (event == SHCNE_MKDIR) {
            // The new folder is usually not in the tree yet, so the deepest node found is normally
            // the parent that has to be read again.
            node = LocatePath(path, false);
        } else {
            // A removed or renamed folder matters only if the tree already shows it, hence the
            // exact search. Its parent is the node to refresh.
            node = LocatePath(path, true);
            if (node != nullptr)
                node = node->Parent();
        }
        if (node == nullptr)
            return;
        // Remembered now because CollapseAll() closes the node before its children are replaced.
        const bool wasExpanded = node->isExpanded();
        if (wasExpanded) {
            RedrawLock lock(*this);
            CollapseAll(node);
        }
        ClearChildren(node);
        // The root can keep its computer and network nodes through ClearChildren(). CanExpand()
        // would then take it as read, so it is filled directly.
        if (node == RootNode())
            FillChildren(node);
        // The rule fills the node; a node it refuses stays closed.
        if (CanExpand(node) && wasExpanded)
            node->setExpanded(true);
        return;
    }
    if (event == SHCNE_MEDIAINSERTED || event == SHCNE_MEDIAREMOVED) {
        // Without Force, the drive is reset only if its name differs from the caption, as it may
        // when another disk is inserted.
        if (!path.isEmpty())
            RefreshDrive(DriveOf(path), false);
    }
}

void TFolderTree::RefreshDrive(const QString& Drive, bool Force)
{
    try {
        TTreeNode* computer = FindNodeOfKind(nkComputer);
        if (computer == nullptr || Drive.isEmpty())
            return;
        TTreeNode* drive = nullptr;
        // The exact spelling is tried over all drives before any case is accepted. Drive must have
        // no trailing separator, as DriveOf() returns it.
        for (int i = 0; i < computer->childCount() && drive == nullptr; ++i)
            if (WithoutTrailingSeparator(computer->Child(i)->Data.Path) == Drive)
                drive = computer->Child(i);
        for (int i = 0; i < computer->childCount() && drive == nullptr; ++i)
            if (WithoutTrailingSeparator(computer->Child(i)->Data.Path).compare(Drive, Qt::CaseInsensitive)
                == 0)
                drive = computer->Child(i);
        if (drive == nullptr || !computer->Data.Folder)
            return;
        ItemIdList id;
        // The drive is parsed again because its label may have changed since the node was made.
        if (!computer->Data.Folder->ParseDisplayName(Drive, id))
            return;
        const QString name = GetItemName(id, SHGDN_NORMAL, computer->Data.Folder.get());
        ReleaseItemId(id);
        if (drive->Caption() != name || Force) {
            RedrawLock lock(*this);
            // The old contents go and the button returns, so the drive is read at its next
            // opening, not now.
            ClearChildren(drive);
            CollapseAll(drive);
            drive->setText(0, name);
        }
    } catch (...) {
        // A drive that cannot be read now is left as it is.
    }
}

void TFolderTree::RevalidateSelection()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty() || selected.first()->type() != TTreeNode::NodeType)
        return;
    auto* node = static_cast<TTreeNode*>(selected.first());
    const QString& path = node->Data.Path;
    // A drive, a special node or a network item: read it again next time.
    if (path.isEmpty() || IsDrivePath(WithoutTrailingSeparator(path))
        || path.startsWith(QStringLiteral("//"))) {
        // Turns the button back on for a place that was empty or refused before, since its
        // contents can change without its path changing.
        setHasChildren(node, true);
        return;
    }
    // A selected folder that is gone resets its whole drive, which can delete the node itself.
    // DriveOf() returns its own string, so the node's path is no longer needed by then.
    if (!shell->PathExists(path))
        RefreshDrive(DriveOf(path), true);
}

int TFolderTree::QueryEndSession()
{
    // Without a handler the session may end. A refusal returns 0 and keeps the notifications;
    // agreement returns 1 after deregistering them.
    bool canEndSession = true;
    if (OnEndSessionQuery)
        OnEndSessionQuery(this, canEndSession);
    if (!canEndSession)
        return 0;
    DeregisterChangeNotify();
    return 1;
}

void TFolderTree::RegisterChangeNotify()
{
    ChangeNotifyEntry entry;
    entry.pidl = nullptr;
    entry.fRecursive = true;
    // A handle of 0 means failure here and no registration in DeregisterChangeNotify(), so nothing
    // is deregistered after a failed attempt.
    notifyHandle = shell->ChangeNotifyRegister(
        notifyWindow, SHCNRF_InterruptLevel | SHCNRF_ShellLevel, NotifiedEvents, NotifyMessage, entry);
    if (notifyHandle == 0)
        throw Exception("Could not register SHChangeNotify");
}

void TFolderTree::DeregisterChangeNotify()
{
    if (notifyHandle != 0)
        shell->ChangeNotifyDeregister(notifyHandle);
    // Reset so that a second call does nothing, as when the tree is deactivated after
    // QueryEndSession() has already deregistered.
    notifyHandle = 0;
}

void TFolderTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        try {
            RevalidateSelection();
        } catch (...) {
            ReportError(std::current_exception());
        }
    }
    // A double click on a row opens it (on its button it does nothing);
    // the node is found after RevalidateSelection, which may have emptied
    // its drive.
    const QPoint pos = event->position().toPoint();
    // Stays null when the double click must not open a row, and MayOpen() then lets Qt handle the
    // event. Otherwise the folder is read first, and a refusal leaves the row closed.
    TTreeNode* row = nullptr;
    if (expandsOnDoubleClick() && ExpandButtonAt(pos) == nullptr && itemAt(pos) != nullptr
        && itemAt(pos)->type() == TTreeNode::NodeType)
        row = static_cast<TTreeNode*>(itemAt(pos));
    if (!MayOpen(row)) {
        WithoutExpanding([&] { QTreeWidget::mouseDoubleClickEvent(event); });
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}
