#pragma once

#include "controls/FolderTreeTypes.h"
#include "controls/ShellImageList.h"
#include "controls/TreeNode.h"
#include "folders/ShellNamespace.h"

#include <QString>
#include <QTreeWidget>
#include <exception>
#include <functional>
#include <memory>

class QObject;
class ShellChangeEvent;

// The shell folder tree: the folders of a shell namespace below one root,
// the desktop, read one level at a time as nodes expand, kept current by the
// namespace's change notifications, and giving the path of the selected
// folder. Read-only (captions cannot be edited). The namespace is chosen by
// whoever makes the tree (LinuxShellNamespace, or the tests' in-memory
// FakeShellNamespace).
//
// Paths are Linux paths, exact texts (settings/PathText.h): "/" separates
// folders, a mount point plays a drive's part (the computer node holds "/"
// first, then the other mounts), and the network node's children carry "//"
// and their name.
class TFolderTree : public QTreeWidget, private RedrawTarget {
    Q_OBJECT
public:
    // Makes an inactive, empty tree inside owner.
    TFolderTree(std::shared_ptr<ShellNamespace> shellNamespace, QWidget* owner);
    ~TFolderTree() override;

    // True builds the tree and registers for change notifications (throws
    // Exception "Could not register SHChangeNotify" when the namespace
    // refuses; the tree then stays built and active, without live updates);
    // false deregisters and deletes every node.
    bool Active() const { return FActive; }
    void setActive(bool active);
    SFolderOption FolderOptions() const { return FFolderOptions; }
    void setFolderOptions(SFolderOption options);
    TDisplayMode DisplayMode() const { return FDisplayMode; }
    void setDisplayMode(TDisplayMode mode);
    // Pixels each level is indented by.
    int Indent() const { return indentation(); }
    void setIndent(int pixels) { setIndentation(pixels); }
    TEndSessionQueryEvent OnEndSessionQuery;

    // Where an exception goes that leaves one of the tree's own handlers
    // (a change notification, a double click); the program hands it to its
    // error handler. Without one it is written to the log.
    void setErrorHandler(std::function<void(std::exception_ptr)> handler)
    {
        errorHandler = std::move(handler);
    }

    // The path of the selected node (NodePath); empty when none is selected.
    QString GetSelectedPath() const;
    // The path a node stands for: the desktop folder for the root, the
    // mount point for a drive, the folder's path for a folder; empty for
    // the computer, network and recycle-bin nodes, the network's children,
    // and no node.
    QString NodePath(const TTreeNode* Node) const;
    // The node that shows a file-system path (one trailing "/" ignored,
    // ASCII case ignored where no node matches exactly). Exact: none unless
    // every folder on the way is loaded; otherwise the missing levels are
    // loaded and the deepest node found is answered.
    TTreeNode* LocatePath(const QString& Path, bool Exact);

    // The root (the first top-level node), or none.
    TTreeNode* RootNode() const;
    // The first node of that kind in tree order, or none.
    TTreeNode* FindNodeOfKind(std::uint8_t kind) const;
    // The desktop folder's path, read at each activation.
    const QString& DesktopDir() const { return FDesktopDir; }
    // Whether the node shows its expand button before its children are known.
    static bool HasChildren(const TTreeNode* node);
    static void setHasChildren(TTreeNode* node, bool hasChildren);

    // The tree's own steps, public so that they can be driven directly.
    // Reads a node's children (one level); true when at least one came.
    bool FillChildren(TTreeNode* Node);
    // Sibling order: the computer, network and recycle-bin nodes first,
    // then captions with a-z folded to upper case, by character code.
    static int CompareNodes(const TTreeNode* A, const TTreeNode* B);
    // CompareNodes for two nodes of ordinary kinds, by their captions.
    static int CompareCaptions(const QString& a, const QString& b);
    // Every caption anew from its DisplayName and DisplayMode.
    void ApplyDisplayMode();
    // Deletes a node's children (but the computer and network nodes) and
    // sets its expand button so that the next expansion reads it again.
    void ClearChildren(TTreeNode* Node);
    // Renames the drive mounted at drive to its current name and empties
    // and collapses it when the name changed or force is set. Never throws.
    void RefreshDrive(const QString& Drive, bool Force);
    // Run on a double click before the tree's own handling: a selected
    // drive or network node will be read again; a selected folder that is
    // gone refreshes its drive.
    void RevalidateSelection();
    // A change notification: refreshes the node concerned or its parent.
    void HandleShellChange(ShellChangeEvent& Change);
    // The session is ending: asks OnEndSessionQuery; answers 1 (and stops
    // the notifications) when it may end, else 0.
    int QueryEndSession();
    // The expanding rule: whether node may expand (reads it when it has no
    // children). Never throws.
    bool CanExpand(TTreeNode* node);
    // Expands node (not its descendants) as the user's expansion does: the
    // expanding rule runs first, and a node it refuses stays collapsed,
    // without Qt ever opening it. True when the node is expanded.
    bool Expand(TTreeNode* node);
    // Whether change notifications are registered.
    bool ChangeNotifyRegistered() const { return notifyHandle != 0; }

protected:
    // Every way the user expands a node (its button, a double click on it,
    // Right, Plus and the asterisk) asks the expanding rule before Qt opens
    // the node; a refused node does not open. The asterisk opens one level,
    // not the whole file system below the node.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class RedrawLock;
    class NotifyWindow;

    void SetRedrawSuppressed(bool suppressed) override;
    void Activate();
    void Deactivate();
    void BuildRoot();
    TTreeNode* AddFolderNode(const ItemIdList& Id, TTreeNode* Parent, bool Force);
    TTreeNode* MakeFolderNode(const ItemIdList& Id, TTreeNode* Parent, bool Force, bool& isVirtual);
    TFilePathList GetItemNames(const ItemIdList& Id, ShellFolder* Folder);
    QString GetItemName(const ItemIdList& Id, std::uint32_t Flags, ShellFolder* Folder);
    TPathInfo GetSpecialFolder(int csidl);
    void SyncRecycleBin();
    void SyncNetworkNode();
    TTreeNode* AddSpecialNode(int csidl, std::uint8_t kind, const QString& path);
    void RegisterChangeNotify();
    void DeregisterChangeNotify();
    void ReleaseItemId(ItemIdList& id);
    QString ItemIdToPath(const ItemIdList& id);
    QString MapCaption(const QString& displayName) const;
    void CollapseAll(TTreeNode* node);
    QString DriveOf(const QString& path) const;
    bool IsDrivePath(const QString& path) const;
    void OnItemExpanded(QTreeWidgetItem* item);
    // The node whose expand button is at pos (viewport coordinates), or none.
    TTreeNode* ExpandButtonAt(const QPoint& pos) const;
    // Whether the user's expansion of node may go on: true for a node that
    // Qt would not open anyway (open already, or without a button);
    // otherwise the expanding rule's answer.
    bool MayOpen(TTreeNode* node);
    // Runs Qt's own handling of an event with expanding turned off, so that
    // a vetoed expansion does not happen while the rest of the event does.
    template <typename Handling> void WithoutExpanding(Handling&& handling);
    void ReportError(std::exception_ptr error);

    std::shared_ptr<ShellNamespace> shell;
    std::shared_ptr<ShellFolder> desktopFolder;
    ShellImageList imageList;
    NotifyWindow* notifyWindow;
    bool FActive = false;
    SFolderOption FFolderOptions;
    TDisplayMode FDisplayMode = dmAsis;
    QString FDesktopDir;
    unsigned long notifyHandle = 0;
    int redrawLockDepth = 0;
    std::function<void(std::exception_ptr)> errorHandler;
};
