// The folder tree against the in-memory namespace: building, order, paths,
// options, display modes, change notifications, drives, double click,
// LocatePath and the end-of-session query.

#include "controls/FolderTree.h"

#include "FakeShellNamespace.h"
#include "folders/ShellChangeEvent.h"
#include "folders/ShellTypes.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// This path is both the folder the namespace treats as the desktop and, through SetUp, an ordinary
// folder below the drive "/". The same path therefore exists under the root and under the
// computer.
const QString Desktop = QStringLiteral("/home/user/Desktop");

// Gives the direct children only, in tree order, so comparing the result with a list checks order,
// additions and omissions at once.
QStringList Captions(const TTreeNode* node)
{
    QStringList captions;
    for (int i = 0; i < node->childCount(); ++i)
        captions << node->Child(i)->Caption();
    return captions;
}

// Compares the caption as displayed, case and accents included, and returns the first match among
// the direct children. The node must not be null, so in nested calls the inner folder has to exist
// and be loaded already.
TTreeNode* ChildCaptioned(const TTreeNode* node, const QString& caption)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (node->Child(i)->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// The test and the tree share one fake namespace: a test changes the namespace, tells the tree
// about it, then looks at the nodes and at the enumeration counters. The tree starts inactive, so
// a test can still add folders or set failures before calling Activate.
class FolderTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell = std::make_shared<FakeShellNamespace>(Desktop);
        // The desktop's folders, in the shell's order.
        shell->AddFolder(Desktop + "/zeta");
        shell->AddFolder(Desktop + "/Alpha");
        shell->AddFolder(Desktop + "/été");
        shell->AddFolder(Desktop + "/beta");
        shell->AddFolder(Desktop + "/.cache");
        // A virtual item is not a plain folder on disk. The same traits serve on the desktop and
        // below /home, and no expected list of folders contains the item in either place.
        FakeShellNamespace::Traits library;
        library.isVirtual = true;
        shell->AddFolder(Desktop + "/Bibliothèques", library);
        // Drives, in the shell's order (not alphabetical).
        shell->AddDrive("/", "Système");
        shell->AddDrive("/media/usb", "CLE");
        shell->AddFolder("/home");
        shell->AddFolder("/home/user");
        shell->AddFolder("/home/user/Desktop");
        shell->AddFolder("/home/zoe");
        shell->AddFolder("/home/Bibliothèques", library); // virtual below an ordinary folder: left out
        shell->AddFolder("/media");
        shell->AddFolder("/media/usb/photos");
        shell->AddFolder("/media/usb/photos/2023");
        // The share is attached to the server by the server's name; the tree later gives the pair
        // the path "//serveur/partage".
        shell->AddNetworkItem("serveur");
        shell->AddNetworkItem("partage", "serveur");
        tree = std::make_unique<TFolderTree>(shell, nullptr);
    }

    // Activation comes first and the options second, so the network and recycle bin nodes are
    // added to a tree that is already built. DeactivationThenActivationBuildsAFreshTree covers the
    // other order, where the options are set before the tree is built.
    void Activate(SFolderOption options = {})
    {
        tree->setActive(true);
        tree->setFolderOptions(options);
    }

    TTreeNode* Root() const { return tree->RootNode(); }
    TTreeNode* Computer() const { return tree->FindNodeOfKind(nkComputer); }
    // Looks a drive up by its stored path rather than its caption, because a caption changes with
    // the volume label and the display mode. The computer node must exist; the result is null when
    // no drive has that path.
    TTreeNode* Drive(const QString& mountPoint) const
    {
        for (int i = 0; i < Computer()->childCount(); ++i)
            if (Computer()->Child(i)->Data.Path == mountPoint)
                return Computer()->Child(i);
        return nullptr;
    }
    // The notice reaches the tree as a posted event, so it is delivered here before returning and
    // the caller can check the nodes at once. Change the fake namespace before calling this,
    // because the tree answers a notice by reading the namespace again. Only a rename needs
    // newPath.
    void Post(std::uint32_t event, const QString& path, const QString& newPath = QString())
    {
        shell->Notify(event, path, newPath);
        QCoreApplication::sendPostedEvents();
    }

    // Declared before the tree, so it is destroyed after it: members go in reverse order of
    // declaration.
    std::shared_ptr<FakeShellNamespace> shell;
    std::unique_ptr<TFolderTree> tree;
};

TEST_F(FolderTreeTest, ActivationBuildsTheRootAndTheComputerAndReadsNothingElse)
{
    Activate();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->Caption(), "Bureau");
    EXPECT_EQ(Root()->Data.Kind, nkDesktop);
    EXPECT_EQ(tree->DesktopDir(), Desktop);
    // The computer first; folders with a-z folded, by character code; the
    // hidden folder listed; the virtual item left out; "été" after ASCII.
    EXPECT_EQ(Captions(Root()), QStringList({ "Ordinateur", ".cache", "Alpha", "beta", "zeta", "été" }));
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_TRUE(Computer()->isExpanded());
    EXPECT_EQ(Captions(Computer()), QStringList({ "Système", "CLE" }));
    EXPECT_FALSE(Drive("/")->isExpanded());
    // One reading for the desktop and one for the computer make the total of two below. A drive's
    // folders are not read until something opens the drive or needs a path inside it.
    EXPECT_EQ(shell->Enumerations(Desktop), 1);
    EXPECT_EQ(shell->Enumerations("computer:"), 1);
    EXPECT_EQ(shell->TotalEnumerations(), 2);
    EXPECT_FALSE(shell->RedrawLocked());
    // The registration: the whole namespace, recursively, the five events,
    // message WM_USER + 2.
    EXPECT_TRUE(shell->Registered());
    EXPECT_EQ(shell->LastSources(), 3);
    // The mask is the sum of the five events: make folder 0x8, remove folder 0x10, medium inserted
    // 0x20 and medium removed 0x40 give 0x78, and rename folder adds 0x20000.
    EXPECT_EQ(shell->LastEvents(), 0x20078u);
    EXPECT_EQ(shell->LastMessage(), 0x402);
    EXPECT_TRUE(shell->LastRecursive());
    EXPECT_TRUE(shell->LastWholeNamespace());
}

TEST_F(FolderTreeTest, ItemIdsAreTheParentsFollowedByTheItemsOwnElement)
{
    Activate();
    // The desktop is the origin of the item ids, so its own list is empty and counts for nothing
    // in the sizes below it.
    EXPECT_EQ(Root()->Data.IdSize, 0);
    const TTreeNode* root = Drive("/");
    // Children are read when a node opens, so "home" has no node before this call.
    tree->expandItem(const_cast<TTreeNode*>(root));
    const TTreeNode* home = ChildCaptioned(root, "home");
    ASSERT_NE(home, nullptr);
    const std::vector<ItemIdList::Element> elements = home->Data.ItemId.Elements();
    ASSERT_EQ(elements.size(), 3u); // computer, the drive, the folder
    EXPECT_EQ(elements[0].elementClass, ItemIdList::ComputerElement);
    EXPECT_EQ(elements[1].name, "/");
    EXPECT_EQ(elements[2].name, "/home");
    EXPECT_EQ(home->Data.IdSize, home->Data.ItemId.Size());
    // A child's size is its parent's size plus the bytes of its own element, which is the
    // difference between the two lists.
    EXPECT_EQ(home->Data.IdSize, root->Data.IdSize + home->Data.ItemId.Size() - root->Data.ItemId.Size());
}

TEST_F(FolderTreeTest, NodePaths)
{
    Activate({ foNetworkNeighborhood, foRecycleBin });
    // Each level must be opened before the next can be fetched: the network before its Child(0),
    // the server before the share. Nothing refills the tree afterwards, so the pointers stored in
    // the table stay valid.
    tree->expandItem(Drive("/"));
    TTreeNode* network = tree->FindNodeOfKind(nkNetwork);
    tree->expandItem(network);
    TTreeNode* server = network->Child(0);
    tree->expandItem(server);

    struct Case {
        const char* what;
        const TTreeNode* node;
        QString path;
    };
    const Case cases[] = {
        { "root", Root(), Desktop },
        { "computer", Computer(), "" },
        { "root file system", Drive("/"), "/" },
        { "other drive", Drive("/media/usb"), "/media/usb" },
        { "folder", ChildCaptioned(Drive("/"), "home"), "/home" },
        { "desktop folder", ChildCaptioned(Root(), "Alpha"), Desktop + "/Alpha" },
        { "network", network, "" },
        { "network child", server, "" },
        { "below a network child", server->Child(0), "//serveur/partage" },
        { "recycle bin", tree->FindNodeOfKind(nkRecycleBin), "" },
        { "no node", nullptr, "" },
    };
    // The computer, the network, a server and the recycle bin answer an empty path because they
    // are no folder a file could be opened in; a null node answers the same.
    for (const Case& c : cases)
        EXPECT_EQ(tree->NodePath(c.node), c.path) << c.what;
    EXPECT_EQ(server->Data.Kind, nkNetworkChild);
    EXPECT_EQ(tree->FindNodeOfKind(nkNetworkChild), server);
    EXPECT_EQ(tree->FindNodeOfKind(nkDesktop), Root());
    // The server does store a path, yet NodePath returned an empty one for it above. The answer
    // depends on the node's kind and not just on Data.Path.
    EXPECT_EQ(server->Data.Path, "//serveur");

    // With nothing selected the path is empty, not that of the root.
    EXPECT_EQ(tree->GetSelectedPath(), "");
    ChildCaptioned(Drive("/"), "home")->setSelected(true);
    EXPECT_EQ(tree->GetSelectedPath(), "/home");
}

TEST_F(FolderTreeTest, NetworkNodeAppendedAfterActivationAndRemovedWithItsSubtree)
{
    Activate({ foNetworkNeighborhood });
    TTreeNode* network = tree->FindNodeOfKind(nkNetwork);
    ASSERT_NE(network, nullptr);
    // Without foVirtualFirst the network node goes behind the desktop's folders.
    EXPECT_EQ(Root()->indexOfChild(network), Root()->childCount() - 1);
    EXPECT_EQ(network->Caption(), "Réseau");
    EXPECT_EQ(network->Data.Path, "//");
    // Virtual items are listed below the network node and one level below.
    tree->expandItem(network);
    EXPECT_EQ(Captions(network), QStringList({ "serveur" }));
    tree->expandItem(network->Child(0));
    EXPECT_EQ(Captions(network->Child(0)), QStringList({ "partage" }));

    tree->setFolderOptions({});
    EXPECT_EQ(tree->FindNodeOfKind(nkNetwork), nullptr);
    tree->setFolderOptions({ foNetworkNeighborhood });
    // The node is looked up again because the earlier pointer belonged to the one taken out. The
    // new node is empty and closed, which shows that nothing of the old subtree was kept.
    network = tree->FindNodeOfKind(nkNetwork);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->childCount(), 0);
    EXPECT_FALSE(network->isExpanded());
}

TEST_F(FolderTreeTest, VirtualFirstPutsSpecialNodesFirst)
{
    // The first three captions are enough here: the special nodes stand before even the computer,
    // which otherwise leads.
    Activate({ foVirtualFirst, foNetworkNeighborhood, foRecycleBin });
    // The recycle bin is synchronised first, then the network goes before it.
    EXPECT_EQ(Captions(Root()).mid(0, 3), QStringList({ "Réseau", "Corbeille", "Ordinateur" }));
}

TEST_F(FolderTreeTest, DisplayModesMapOnlyAsciiLettersAndComeBack)
{
    Activate();
    struct Case {
        TDisplayMode mode;
        QStringList captions;
    };
    // The order of the cases matters. dmAsis comes last, after the captions were shown in upper
    // and then in lower case, so "Ordinateur" can only come back from a name kept apart from the
    // displayed text.
    const Case cases[] = {
        { dmUppercase, { "ORDINATEUR", ".CACHE", "ALPHA", "BETA", "ZETA", "éTé" } },
        { dmLowercase, { "ordinateur", ".cache", "alpha", "beta", "zeta", "été" } },
        { dmAsis, { "Ordinateur", ".cache", "Alpha", "beta", "zeta", "été" } },
    };
    for (const Case& c : cases) {
        tree->setDisplayMode(c.mode);
        EXPECT_EQ(Captions(Root()), c.captions) << int(c.mode);
    }
    // The mode reaches nodes below the root as well. In "SYSTèME" the accented letter keeps its
    // case, since a to z are the only letters mapped.
    tree->setDisplayMode(dmUppercase);
    EXPECT_EQ(Captions(Computer()), QStringList({ "SYSTèME", "CLE" }));
}

TEST_F(FolderTreeTest, SortingFoldsAsciiOnlyAndPutsPrefixesFirst)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Letters are compared by character code after folding a to z to capitals. "Zeta" precedes
    // "été" because Z is 0x5A and é is 0xE9; "éa" follows "Éa" because É is 0xC9 and neither is
    // folded. "ab" runs out before "abc" and so comes first.
    const Case cases[] = {
        { "abc", "ABC", 0 }, { "abc", "abd", -1 }, { "ab", "abc", -1 }, { "Zeta", "été", -1 },
        { "_x", "ax", 1 }, // '_' (0x5F) after 'A' (0x41) once a is folded
        { "éa", "Éa", 1 }, // accented letters are not folded
    };
    for (const Case& c : cases) {
        // Nodes outside a tree will do, because the comparison reads their caption and kind and
        // needs no parent.
        TTreeNode a;
        TTreeNode b;
        a.setText(0, QString::fromUtf8(c.a));
        b.setText(0, QString::fromUtf8(c.b));
        EXPECT_EQ(TFolderTree::CompareNodes(&a, &b), c.expected) << c.a << " " << c.b;
    }
    TTreeNode computer;
    computer.Data.Kind = nkComputer;
    TTreeNode folder;
    folder.setText(0, "A");
    // Both directions are checked, since a sort needs opposite answers when the arguments are
    // swapped.
    EXPECT_LT(TFolderTree::CompareNodes(&computer, &folder), 0);
    EXPECT_GT(TFolderTree::CompareNodes(&folder, &computer), 0);
}

TEST_F(FolderTreeTest, AFolderCreatedInALoadedFolderShowsAfterTheNotification)
{
    Activate();
    TTreeNode* home = nullptr;
    tree->expandItem(Drive("/"));
    home = ChildCaptioned(Drive("/"), "home");
    tree->expandItem(home);
    ASSERT_EQ(Captions(home), QStringList({ "user", "zoe" }));
    shell->AddFolder("/home/anne");
    Post(SHCNE_MKDIR, "/home/anne");
    // The parent is refilled by the notification, so its node is looked up again rather than
    // trusted to be the same object.
    home = ChildCaptioned(Drive("/"), "home");
    EXPECT_EQ(Captions(home), QStringList({ "anne", "user", "zoe" }));
    EXPECT_TRUE(home->isExpanded());
    // Redrawing is locked while nodes are replaced; a lock left behind would freeze the display.
    EXPECT_FALSE(shell->RedrawLocked());
}

TEST_F(FolderTreeTest, AFolderCreatedInAFolderNeverLoadedLoadsThePath)
{
    // Only the drive's own node exists at this point; neither "photos" nor its content has been
    // read.
    Activate();
    shell->AddFolder("/media/usb/photos/2024");
    Post(SHCNE_MKDIR, "/media/usb/photos/2024");
    // The notice made the tree read the drive and then "photos" to reach the parent of the new
    // folder. Both years appear because the parent is read whole. Loading is not opening, so the
    // drive remains closed.
    TTreeNode* photos = ChildCaptioned(Drive("/media/usb"), "photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(Captions(photos), QStringList({ "2023", "2024" }));
    EXPECT_FALSE(Drive("/media/usb")->isExpanded());
}

TEST_F(FolderTreeTest, RemovedAndRenamedFoldersRefillTheirParent)
{
    Activate();
    tree->expandItem(Drive("/"));
    tree->expandItem(ChildCaptioned(Drive("/"), "home"));
    // The counter tells "nothing was read" apart from "read again with the same result", which the
    // captions alone could not.
    const int enumerationsBefore = shell->TotalEnumerations();
    // A removed folder without a node changes nothing.
    Post(SHCNE_RMDIR, "/media/usb/photos/2023");
    EXPECT_EQ(shell->TotalEnumerations(), enumerationsBefore);

    shell->RemoveFolder("/home/zoe");
    Post(SHCNE_RMDIR, "/home/zoe");
    EXPECT_EQ(Captions(ChildCaptioned(Drive("/"), "home")), QStringList({ "user" }));

    // The fake takes the new name alone, whereas the notice carries both full paths. The parent is
    // read again and the renamed folder takes its sorted place there.
    shell->RenameFolder("/home/user", "Agathe");
    Post(SHCNE_RENAMEFOLDER, "/home/user", "/home/Agathe");
    EXPECT_EQ(Captions(ChildCaptioned(Drive("/"), "home")), QStringList({ "Agathe" }));
}

TEST_F(FolderTreeTest, ADesktopChangeRefillsTheRootKeepingComputerAndNetwork)
{
    Activate({ foNetworkNeighborhood, foRecycleBin });
    shell->AddFolder(Desktop + "/nouveau");
    Post(SHCNE_MKDIR, Desktop + "/nouveau");
    // The computer and the network survive the refill while the folders are removed and read again
    // behind them. That is why "Réseau" stands second here, although it is appended after the
    // folders when the option is first set.
    EXPECT_EQ(Captions(Root()),
        QStringList({ "Ordinateur", "Réseau", ".cache", "Alpha", "beta", "nouveau", "zeta", "été" }));
    EXPECT_EQ(tree->FindNodeOfKind(nkRecycleBin), nullptr);
    EXPECT_TRUE(Root()->isExpanded());
    // The computer's node is kept with its children, so the drives need not be read again.
    EXPECT_EQ(Captions(Computer()), QStringList({ "Système", "CLE" }));
}

TEST_F(FolderTreeTest, MediaWithANewLabelRenamesAndEmptiesTheDrive)
{
    Activate();
    // This pointer is used to the end of the test: a medium notice changes the drive's node in
    // place instead of replacing it.
    TTreeNode* usb = Drive("/media/usb");
    tree->expandItem(usb);
    ASSERT_EQ(Captions(usb), QStringList({ "photos" }));
    // The same label: nothing happens.
    Post(SHCNE_MEDIAINSERTED, "/media/usb");
    EXPECT_EQ(usb->childCount(), 1);
    EXPECT_TRUE(usb->isExpanded());

    // The label is what tells a new medium from the old one. "CLE" against "CLE" left the drive
    // open above; "VACANCES" differs, so the old content is dropped.
    shell->SetDriveLabel("/media/usb", "VACANCES");
    Post(SHCNE_MEDIAINSERTED, "/media/usb");
    EXPECT_EQ(usb->Caption(), "VACANCES");
    EXPECT_EQ(usb->childCount(), 0);
    EXPECT_FALSE(usb->isExpanded());
    // The drive keeps its button although it is empty, so that opening it reads the new medium.
    EXPECT_TRUE(TFolderTree::HasChildren(usb));
    // DisplayName still holds the name read when the drive was listed; the notice changes the
    // caption only.
    EXPECT_EQ(usb->Data.DisplayName, "CLE");
}

// A medium taken out of a drive: the drive stays, emptied, closed and named
// as the namespace names it without a medium; the selection inside it goes;
// it keeps its button but does not open while there is no medium; the next
// medium is read afresh.
TEST_F(FolderTreeTest, ARemovedMediumEmptiesItsDriveUntilTheNextOne)
{
    Activate();
    TTreeNode* usb = Drive("/media/usb");
    ASSERT_TRUE(tree->Expand(usb));
    TTreeNode* photos = ChildCaptioned(usb, "photos");
    ASSERT_TRUE(tree->Expand(photos));
    // The selected folder lies two levels below the drive, so emptying the drive has to clear a
    // selection deep inside it, not just one on a direct child.
    photos->Child(0)->setSelected(true);
    ASSERT_EQ(tree->GetSelectedPath(), "/media/usb/photos/2023");

    shell->RemoveMedium("/media/usb");
    Post(SHCNE_MEDIAREMOVED, "/media/usb");
    EXPECT_EQ(usb->Caption(), "/media/usb");
    EXPECT_EQ(usb->childCount(), 0);
    EXPECT_FALSE(usb->isExpanded());
    EXPECT_TRUE(TFolderTree::HasChildren(usb));
    EXPECT_EQ(tree->GetSelectedPath(), "");
    // The notice names one drive, and the others keep their caption.
    EXPECT_EQ(Drive("/")->Caption(), "Système");
    const int enumerations = shell->Enumerations("/media/usb");
    // Opening fails, but only after a real attempt: the counter goes up by one. The refusal comes
    // from the reading and is not remembered from the notice.
    EXPECT_FALSE(tree->Expand(usb));
    EXPECT_EQ(shell->Enumerations("/media/usb"), enumerations + 1);
    EXPECT_TRUE(TFolderTree::HasChildren(usb)) << "worth another try";

    // The medium and its folder are in place before the notice is posted. "DCIM" alone is listed
    // afterwards, so "photos" from the first medium has not come back.
    shell->InsertMedium("/media/usb", "VACANCES");
    shell->AddFolder("/media/usb/DCIM");
    Post(SHCNE_MEDIAINSERTED, "/media/usb");
    EXPECT_EQ(usb->Caption(), "VACANCES");
    ASSERT_TRUE(tree->Expand(usb));
    EXPECT_EQ(Captions(usb), QStringList({ "DCIM" }));
}

// The event of a notice is read without its interrupt bit: each event with
// it does what the same event without it does.
TEST_F(FolderTreeTest, NoticesWithTheInterruptBitAreHandledAsWithout)
{
    Activate();
    ASSERT_TRUE(tree->Expand(Drive("/")));
    ASSERT_TRUE(tree->Expand(ChildCaptioned(Drive("/"), "home")));
    // Looks the folder up at each call, because every notice below may have replaced its node.
    const auto home = [&] { return Captions(ChildCaptioned(Drive("/"), "home")); };

    shell->AddFolder("/home/anne");
    Post(SHCNE_MKDIR | SHCNE_INTERRUPT, "/home/anne");
    EXPECT_EQ(home(), QStringList({ "anne", "user", "zoe" }));
    shell->RemoveFolder("/home/zoe");
    Post(SHCNE_RMDIR | SHCNE_INTERRUPT, "/home/zoe");
    EXPECT_EQ(home(), QStringList({ "anne", "user" }));
    shell->RenameFolder("/home/anne", "Agathe");
    Post(SHCNE_RENAMEFOLDER | SHCNE_INTERRUPT, "/home/anne", "/home/Agathe");
    EXPECT_EQ(home(), QStringList({ "Agathe", "user" }));

    TTreeNode* usb = Drive("/media/usb");
    ASSERT_TRUE(tree->Expand(usb));
    shell->SetDriveLabel("/media/usb", "VACANCES");
    Post(SHCNE_MEDIAINSERTED | SHCNE_INTERRUPT, "/media/usb");
    EXPECT_EQ(usb->Caption(), "VACANCES");
    EXPECT_EQ(usb->childCount(), 0);
    // The relabelled drive was left empty and closed. It is opened again so that the removal has
    // content to clear; otherwise the last check would hold without any handling.
    ASSERT_TRUE(tree->Expand(usb));
    shell->RemoveMedium("/media/usb");
    Post(SHCNE_MEDIAREMOVED | SHCNE_INTERRUPT, "/media/usb");
    EXPECT_EQ(usb->Caption(), "/media/usb");
    EXPECT_EQ(usb->childCount(), 0);
}

// A normal name that cannot be read is asked once more as the parsing name
// (a drive's name, asked when its medium changes); an item whose every name
// fails shows an empty caption, and choosing it answers nothing.
TEST_F(FolderTreeTest, ANormalNameThatFailsFallsBackToTheParsingName)
{
    FakeShellNamespace::Traits normalFails;
    normalFails.normalNameFails = true;
    // Only the normal name fails for this drive. Listing uses the in-folder name, so the drive
    // first appears as "CARTE".
    shell->AddDrive("/media/sd", "CARTE", normalFails);
    shell->AddFolder("/media/sd/DCIM");
    FakeShellNamespace::Traits allFail;
    allFail.namesFail = true;
    shell->AddFolder("/nameless", allFail);
    Activate();

    TTreeNode* sd = Drive("/media/sd");
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->Caption(), "CARTE") << "its in-folder name";
    ASSERT_TRUE(tree->Expand(sd));
    Post(SHCNE_MEDIAINSERTED, "/media/sd");
    // The notice asks for the normal name, gets none and falls back to the parsing name, which is
    // the path. "/media/sd" differs from "CARTE", so the drive is renamed and emptied as if it
    // held another medium.
    EXPECT_EQ(sd->Caption(), "/media/sd");
    EXPECT_EQ(sd->Data.DisplayName, "CARTE");
    EXPECT_EQ(sd->childCount(), 0);

    ASSERT_TRUE(tree->Expand(Drive("/")));
    TTreeNode* nameless = ChildCaptioned(Drive("/"), "");
    // The item is still listed when all its names fail, and it is found by its empty caption. Its
    // stored path is empty too, so selecting it gives no path.
    ASSERT_NE(nameless, nullptr);
    EXPECT_EQ(nameless->Data.Path, "");
    nameless->setSelected(true);
    EXPECT_EQ(tree->GetSelectedPath(), "");
}

TEST_F(FolderTreeTest, DoubleClickOnAVanishedFolderRefreshesItsDrive)
{
    Activate();
    // The tree must have a size and be shown, because the double click is aimed at the row's
    // rectangle in the viewport.
    tree->resize(300, 400);
    tree->show();
    TTreeNode* usb = Drive("/media/usb");
    tree->expandItem(usb);
    TTreeNode* photos = ChildCaptioned(usb, "photos");
    tree->setCurrentItem(photos);
    // No notice is posted for this removal, so the double click is the only way the tree can learn
    // of it.
    shell->RemoveFolder("/media/usb/photos");
    const QPoint where = tree->visualItemRect(photos).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, where);
    EXPECT_EQ(usb->childCount(), 0);
    // The label is still the same, so the caption stays; only the content is dropped.
    EXPECT_EQ(usb->Caption(), "CLE");
    EXPECT_TRUE(TFolderTree::HasChildren(usb));
    tree->hide();
}

TEST_F(FolderTreeTest, OverlaysAndIconsFollowTheAttributes)
{
    FakeShellNamespace::Traits link;
    link.isLink = true;
    FakeShellNamespace::Traits shared;
    shared.isShared = true;
    // This folder is both shared and a link, and the expected overlay is 0, not 1: sharing wins
    // over the link. A plain folder has -1, meaning no overlay.
    shared.isLink = true;
    shell->AddFolder("/link", link);
    shell->AddFolder("/shared", shared);
    Activate();
    tree->expandItem(Drive("/"));
    struct Case {
        const char* caption;
        int overlay;
    };
    const Case cases[] = { { "link", 1 }, { "shared", 0 }, { "home", -1 } };
    for (const Case& c : cases) {
        const TTreeNode* node = ChildCaptioned(Drive("/"), c.caption);
        ASSERT_NE(node, nullptr) << c.caption;
        EXPECT_EQ(node->OverlayIndex, c.overlay) << c.caption;
        // A folder shows its open icon when selected.
        EXPECT_NE(node->SelectedIndex, node->ImageIndex) << c.caption;
    }
    // A drive has an icon of its own, different from that of a folder.
    EXPECT_NE(Drive("/")->ImageIndex, ChildCaptioned(Drive("/"), "home")->ImageIndex);
}

TEST_F(FolderTreeTest, LocatePath)
{
    Activate();
    // Two names that differ only in case are possible here. They are added after activation but
    // before "/home" is read, so they are found when a case below loads that folder.
    shell->AddFolder("/home/Docs");
    shell->AddFolder("/home/docs");
    struct Case {
        const char* what;
        QString path;
        // When true, only nodes already in the tree are searched. When false, missing levels are
        // read on the way, and the deepest node reached is the answer if the path goes no further.
        bool exact;
        QString found; // the node's path; empty for none
    };
    // All cases run on one tree, so their order matters: the exact search for "/media/usb/photos"
    // must find nothing before the next case loads that folder. For "/home/docs" an exact match is
    // preferred to "Docs", which matches once case is folded.
    const Case cases[] = {
        { "desktop folder", Desktop + "/Alpha", true, Desktop + "/Alpha" },
        { "the desktop itself", Desktop, true, Desktop },
        { "ASCII case and one trailing separator ignored", "/HOME/USER/desktop/alpha/", true,
            Desktop + "/Alpha" },
        { "a drive", "/media/usb", true, "/media/usb" },
        { "not loaded, exact", "/media/usb/photos", true, "" },
        { "not loaded, loads what is missing", "/media/usb/photos/2023", false, "/media/usb/photos/2023" },
        { "the deepest found", "/media/usb/photos/absent/deeper", false, "/media/usb/photos" },
        { "exact over folded", "/home/docs", false, "/home/docs" },
        { "exact over folded, the other", "/home/Docs", false, "/home/Docs" },
        { "relative", "home/user", false, "" },
        { "empty", "", false, "" },
    };
    for (const Case& c : cases) {
        const TTreeNode* node = tree->LocatePath(c.path, c.exact);
        // A null node becomes an empty string, so the table can express "not found" as an empty
        // path.
        EXPECT_EQ(node == nullptr ? QString() : node->Data.Path, c.found) << c.what;
    }
}

TEST_F(FolderTreeTest, LocatePathWithoutAMatchingDriveClearsTheSelection)
{
    // The fixture's namespace has the drive "/", which matches any absolute path. This one has
    // only "/media/usb", so "/etc/x" has no drive to start from.
    shell = std::make_shared<FakeShellNamespace>(Desktop);
    shell->AddDrive("/media/usb", "CLE");
    tree = std::make_unique<TFolderTree>(shell, nullptr);
    Activate();
    // Something must be selected beforehand, or the empty selection at the end would prove
    // nothing.
    Drive("/media/usb")->setSelected(true);
    EXPECT_EQ(tree->LocatePath("/etc/x", false), nullptr);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(FolderTreeTest, EndOfSessionQuery)
{
    Activate();
    bool asked = false;
    // The handler receives true and may set it to false to hold up the end of the session. The
    // flag is also checked on entry, so a handler that leaves it alone consents.
    tree->OnEndSessionQuery = [&](TFolderTree* sender, bool& canEndSession) {
        asked = sender == tree.get() && canEndSession;
        canEndSession = false;
    };
    // Zero refuses the end of the session. The program goes on running, so the tree must remain
    // registered for notices.
    EXPECT_EQ(tree->QueryEndSession(), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(shell->Registered());

    tree->OnEndSessionQuery = nullptr;
    // Without a handler the answer is yes, and the tree gives up its registration at the same
    // moment.
    EXPECT_EQ(tree->QueryEndSession(), 1);
    EXPECT_FALSE(shell->Registered());
}

TEST_F(FolderTreeTest, DeactivationThenActivationBuildsAFreshTree)
{
    Activate({ foNetworkNeighborhood });
    tree->expandItem(Drive("/"));
    tree->setActive(false);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(shell->Registered());
    // The options outlive deactivation: the network node returns without setFolderOptions being
    // called again. Which nodes were open does not, so "/" comes back closed and unread.
    tree->setActive(true);
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_TRUE(Computer()->isExpanded());
    EXPECT_FALSE(Drive("/")->isExpanded());
    EXPECT_EQ(Drive("/")->childCount(), 0);
    ASSERT_NE(tree->FindNodeOfKind(nkNetwork), nullptr);
    EXPECT_FALSE(tree->FindNodeOfKind(nkNetwork)->isExpanded());
}

TEST_F(FolderTreeTest, FoldersThatYieldNothingOrCannotBeReadLoseOrKeepTheirButton)
{
    shell->AddFolder("/empty");
    shell->AddFolder("/locked");
    shell->AddFolder("/nomedium");
    shell->SetEnumResult("/locked", ShellFolder::EnumResult::AccessDenied);
    shell->SetEnumResult("/nomedium", ShellFolder::EnumResult::NotReady);
    Activate();
    tree->expandItem(Drive("/"));
    struct Case {
        const char* caption;
        bool buttonAfter;
    };
    const Case cases[] = {
        { "empty", false }, // yields no folder
        { "locked", false }, // permission denied: another try gives the same
        { "nomedium", true }, // worth another try
    };
    for (const Case& c : cases) {
        TTreeNode* node = ChildCaptioned(Drive("/"), c.caption);
        // Before the first reading each folder shows a button, since its content is not yet known.
        // Only the attempt to open it decides whether the button stays.
        ASSERT_TRUE(TFolderTree::HasChildren(node)) << c.caption;
        tree->expandItem(node);
        EXPECT_FALSE(node->isExpanded()) << c.caption;
        EXPECT_EQ(TFolderTree::HasChildren(node), c.buttonAfter) << c.caption;
    }
    // Showing and repainting the tree never reads the denied folder again.
    tree->show();
    tree->repaint();
    QCoreApplication::processEvents();
    // The single reading is the one made by expandItem above; painting asks only whether a button
    // is shown.
    EXPECT_EQ(shell->Enumerations("/locked"), 1);
    tree->hide();
}

// The expanding rule is asked before a node opens, whichever way the user
// opens it: a node the rule refuses never opens (Qt signals neither an
// expansion nor a collapse), and a node it allows has its children read
// while it is still closed. The asterisk opens one level only.
TEST_F(FolderTreeTest, TheExpandingRuleVetoesEveryExpansionBeforehand)
{
    shell->AddFolder("/empty");
    shell->AddFolder("/locked");
    shell->AddFolder("/nomedium");
    shell->SetEnumResult("/locked", ShellFolder::EnumResult::AccessDenied);
    shell->SetEnumResult("/nomedium", ShellFolder::EnumResult::NotReady);
    shell->AddFolder("/home/user/Desktop/deeper"); // the asterisk does not reach it

    enum class Way { Button, DoubleClick, RightKey, PlusKey, AsteriskKey, ExpandCall };
    const std::pair<Way, const char*> ways[]
        = { { Way::Button, "its button" }, { Way::DoubleClick, "a double click" }, { Way::RightKey, "Right" },
              { Way::PlusKey, "Plus" }, { Way::AsteriskKey, "the asterisk" }, { Way::ExpandCall, "Expand" } };
    struct Case {
        const char* caption;
        bool opens;
        bool buttonAfter;
    };
    const Case cases[] = {
        { "home", true, true },
        { "nomedium", false, true }, // worth another try
        { "empty", false, false },
        { "locked", false, false },
    };
    // Six ways times four folders give 24 runs, each with a new tree over the same namespace. The
    // namespace keeps its counters from run to run, hence the comparison with a starting value.
    for (const auto& [way, wayName] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(wayName) + ", " + c.caption);
            tree = std::make_unique<TFolderTree>(shell, nullptr);
            Activate();
            tree->resize(300, 400);
            tree->show();
            // The drive is opened before the spies exist, so its own expansion and inserted rows
            // are not counted.
            ASSERT_TRUE(tree->Expand(Drive("/")));
            TTreeNode* node = ChildCaptioned(Drive("/"), c.caption);
            ASSERT_NE(node, nullptr);
            tree->scrollToItem(node);
            tree->setCurrentItem(node);
            const int enumerations = shell->Enumerations(QStringLiteral("/") + c.caption);
            QSignalSpy expanded(tree.get(), &QTreeWidget::itemExpanded);
            QSignalSpy collapsed(tree.get(), &QTreeWidget::itemCollapsed);
            // Together these show the order of events: the first counts the rows added, the second
            // only those added while their parent was already open. Reading before opening leaves
            // the second at zero.
            int inserted = 0;
            int insertedWhileOpen = 0;
            QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, tree.get(),
                [&](const QModelIndex& parent, int first, int last) {
                    inserted += last - first + 1;
                    if (tree->isExpanded(parent))
                        insertedWhileOpen += last - first + 1;
                });

            const QRect row = tree->visualItemRect(node);
            switch (way) {
            case Way::Button:
                // The button lies in the indentation to the left of the row's rectangle, so the
                // click goes half an indentation before its left edge.
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                    QPoint(row.left() - tree->indentation() / 2, row.center().y()));
                break;
            case Way::DoubleClick:
                // As the window system delivers one: a click, then the double click and its release.
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
                QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row.center());
                QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, row.center());
                break;
            case Way::RightKey:
                QTest::keyClick(tree.get(), Qt::Key_Right);
                break;
            case Way::PlusKey:
                QTest::keyClick(tree.get(), Qt::Key_Plus);
                break;
            case Way::AsteriskKey:
                QTest::keyClick(tree.get(), Qt::Key_Asterisk);
                break;
            case Way::ExpandCall:
                EXPECT_EQ(tree->Expand(node), c.opens);
                break;
            }

            EXPECT_EQ(node->isExpanded(), c.opens);
            EXPECT_EQ(TFolderTree::HasChildren(node), c.buttonAfter);
            // One gesture causes one reading, even when a double click delivers several mouse
            // events.
            EXPECT_EQ(shell->Enumerations(QStringLiteral("/") + c.caption), enumerations + 1);
            EXPECT_EQ(expanded.count(), c.opens ? 1 : 0);
            EXPECT_EQ(collapsed.count(), 0);
            // For "home" this is two rows, both from the single reading. A refused node gets no
            // rows at all, not even ones added and then removed.
            EXPECT_EQ(inserted, c.opens ? node->childCount() : 0);
            EXPECT_EQ(insertedWhileOpen, 0);
            if (c.opens) {
                EXPECT_EQ(Captions(node), QStringList({ "user", "zoe" }));
                // Qt's own asterisk key opens the whole subtree, so a closed child shows that the
                // tree handles the key itself.
                EXPECT_FALSE(node->Child(0)->isExpanded());
            }
            tree->hide();
        }
    }
}

// A folder emptied while open is read again by the notification; the rule
// refuses to open it again, so it closes instead of staying open and empty.
TEST_F(FolderTreeTest, AFolderEmptiedWhileOpenStaysClosed)
{
    // Without this folder "zoe" would yield nothing and could not be opened in the first place.
    shell->AddFolder("/home/zoe/Photos");
    Activate();
    ASSERT_TRUE(tree->Expand(Drive("/")));
    TTreeNode* home = ChildCaptioned(Drive("/"), "home");
    ASSERT_TRUE(tree->Expand(home));
    TTreeNode* zoe = ChildCaptioned(home, "zoe");
    ASSERT_TRUE(tree->Expand(zoe));
    ASSERT_EQ(Captions(zoe), QStringList({ "Photos" }));
    // Created after the folders were opened, so a single signal from here on would mean that the
    // emptied folder was opened again.
    QSignalSpy expanded(tree.get(), &QTreeWidget::itemExpanded);
    shell->RemoveFolder("/home/zoe/Photos");
    Post(SHCNE_RMDIR, "/home/zoe/Photos");
    // Looked up from the drive downwards, since the refill may have replaced nodes on the way.
    zoe = ChildCaptioned(ChildCaptioned(Drive("/"), "home"), "zoe");
    ASSERT_NE(zoe, nullptr);
    EXPECT_EQ(zoe->childCount(), 0);
    EXPECT_FALSE(zoe->isExpanded());
    EXPECT_FALSE(TFolderTree::HasChildren(zoe));
    EXPECT_EQ(expanded.count(), 0);
}

TEST_F(FolderTreeTest, ItemsWithoutAttributesOrFolderAreLeftOutOrRefused)
{
    FakeShellNamespace::Traits noAttributes;
    // An item whose attributes cannot be read is dropped while its parent is listed, so it never
    // gets a node.
    noAttributes.attributesFail = true;
    shell->AddFolder("/strange", noAttributes);
    FakeShellNamespace::Traits unbound;
    // This item is listed normally and fails only when its folder is asked for. It stays closed
    // but keeps its button, unlike an empty or denied folder, so it can be tried again.
    unbound.bindFails = true;
    shell->AddFolder("/unbound", unbound);
    Activate();
    tree->expandItem(Drive("/"));
    EXPECT_EQ(ChildCaptioned(Drive("/"), "strange"), nullptr);
    TTreeNode* node = ChildCaptioned(Drive("/"), "unbound");
    ASSERT_NE(node, nullptr);
    tree->expandItem(node);
    EXPECT_FALSE(node->isExpanded());
    EXPECT_TRUE(TFolderTree::HasChildren(node));
}

TEST_F(FolderTreeTest, MissingSpecialFoldersLeaveTheirNodesOut)
{
    // Both options are requested below while their special folders are unavailable. Each node is
    // skipped without an exception, and the rest of the tree is built as usual.
    shell->SetSpecialFolderAvailable(CSIDL_NETWORK, false);
    shell->SetSpecialFolderAvailable(CSIDL_BITBUCKET, false);
    EXPECT_NO_THROW(Activate({ foNetworkNeighborhood, foRecycleBin }));
    EXPECT_TRUE(tree->Active());
    EXPECT_EQ(tree->FindNodeOfKind(nkNetwork), nullptr);
    EXPECT_EQ(tree->FindNodeOfKind(nkRecycleBin), nullptr);
    EXPECT_EQ(Captions(Root()).first(), "Ordinateur");
}

TEST_F(FolderTreeTest, RefusedRegistrationIsReportedOnceAndTheTreeStaysUsable)
{
    shell->SetRegistrationRefused(true);
    // Caught by hand because the message is checked as well as the type. FAIL returns from the
    // test when nothing is thrown.
    try {
        tree->setActive(true);
        FAIL() << "activation did not report the refused registration";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not register SHChangeNotify");
    }
    // The refusal does not undo the activation: the tree is active and has its root, and it merely
    // receives no notices.
    EXPECT_TRUE(tree->Active());
    EXPECT_FALSE(tree->ChangeNotifyRegistered());
    ASSERT_NE(Root(), nullptr);
    // Changing the options does not raise the error a second time, so a caller that has handled it
    // once can go on using the tree.
    EXPECT_NO_THROW(tree->setFolderOptions({ foNetworkNeighborhood }));
    EXPECT_NO_THROW(tree->setActive(true)); // already active: nothing again
    tree->expandItem(Drive("/"));
    EXPECT_TRUE(Drive("/")->isExpanded());
    EXPECT_FALSE(shell->Registered());
}
} // namespace
