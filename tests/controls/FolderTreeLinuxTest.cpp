// The folder tree over the real Linux namespace in a temporary desktop
// folder: changes made on disk reach an open tree through inotify, a folder
// name that is not UTF-8 keeps its exact bytes, dot folders stay out, and
// the computer shows a desktop's places by name.

#include "EventLoop.h"
#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"
#include "settings/PathText.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
TTreeNode* ChildCaptioned(const TTreeNode* node, const QString& caption)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (node->Child(i)->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

class FolderTreeLinuxTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.isValid());
        base = QFile::encodeName(desktop.path());
        ASSERT_EQ(::mkdir((base + "/Documents").constData(), 0755), 0);
        ASSERT_EQ(::mkdir((base + "/Documents/2023").constData(), 0755), 0);
        LinuxShellPlaces places;
        places.desktopFolder = base;
        tree = std::make_unique<TFolderTree>(std::make_shared<LinuxShellNamespace>(places), nullptr);
        tree->setActive(true);
    }

    QTemporaryDir desktop;
    QByteArray base;
    std::unique_ptr<TFolderTree> tree;
};

TEST_F(FolderTreeLinuxTest, FoldersMadeRenamedAndRemovedOnDiskReachTheOpenTree)
{
    TTreeNode* root = tree->RootNode();
    ASSERT_NE(ChildCaptioned(root, "Documents"), nullptr);
    ASSERT_TRUE(tree->ChangeNotifyRegistered());

    ASSERT_EQ(::mkdir((base + "/Photos").constData(), 0755), 0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return ChildCaptioned(tree->RootNode(), "Photos") != nullptr; }));

    // A loaded folder below the root follows too.
    TTreeNode* documents = ChildCaptioned(tree->RootNode(), "Documents");
    tree->expandItem(documents);
    ASSERT_EQ(::mkdir((base + "/Documents/2024").constData(), 0755), 0);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return ChildCaptioned(ChildCaptioned(tree->RootNode(), "Documents"), "2024") != nullptr; }));
    EXPECT_TRUE(ChildCaptioned(tree->RootNode(), "Documents")->isExpanded());

    ASSERT_EQ(::rename((base + "/Photos").constData(), (base + "/Images").constData()), 0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return ChildCaptioned(tree->RootNode(), "Images") != nullptr; }));
    EXPECT_EQ(ChildCaptioned(tree->RootNode(), "Photos"), nullptr);

    ASSERT_EQ(::rmdir((base + "/Images").constData()), 0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return ChildCaptioned(tree->RootNode(), "Images") == nullptr; }));
    EXPECT_NE(ChildCaptioned(tree->RootNode(), "Documents"), nullptr);
}

TEST_F(FolderTreeLinuxTest, ANameThatIsNotUtf8ShowsReplacementsAndKeepsItsBytes)
{
    const QByteArray name("caf\xE9", 4); // Latin-1 "café"
    ASSERT_EQ(::mkdir((base + '/' + name).constData(), 0755), 0);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return ChildCaptioned(tree->RootNode(), QString::fromUtf8("caf\uFFFD")) != nullptr; }));
    TTreeNode* node = ChildCaptioned(tree->RootNode(), QString::fromUtf8("caf\uFFFD"));
    node->setSelected(true);
    EXPECT_EQ(PathText::ToBytes(tree->GetSelectedPath()), base + '/' + name);
    // Qt's own removal cannot name it.
    EXPECT_EQ(::rmdir((base + '/' + name).constData()), 0);
}

TEST_F(FolderTreeLinuxTest, DotFoldersAreNotShown)
{
    ASSERT_EQ(::mkdir((base + "/.config").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/Photos").constData(), 0755), 0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return ChildCaptioned(tree->RootNode(), "Photos") != nullptr; }));
    QStringList captions;
    for (int i = 0; i < tree->RootNode()->childCount(); ++i)
        captions << tree->RootNode()->Child(i)->Caption();
    EXPECT_EQ(captions, QStringList({ "Ordinateur", "Documents", "Photos" }));
}

// Over a desktop's mount table (snaps, /boot/efi, a disc image, another
// user's key...), the computer shows the root and the user's places, named
// by folder, with their paths in their tooltips; nothing mounted is touched.
TEST_F(FolderTreeLinuxTest, TheComputerShowsADesktopsPlacesWithTheirPathsInTooltips)
{
    LinuxShellPlaces places;
    places.desktopFolder = base;
    places.mountInfoPath = TORVELLE_TESTDATA "/folders/desktop-mountinfo";
    places.systemTablePath = TORVELLE_TESTDATA "/folders/desktop-fstab";
    places.byLabelFolder = base + "/no-labels";
    places.homeFolder = "/home/anne";
    places.userName = "anne";
    tree = std::make_unique<TFolderTree>(std::make_shared<LinuxShellNamespace>(places), nullptr);
    tree->setActive(true);
    const TTreeNode* computer = tree->FindNodeOfKind(nkComputer);
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(computer->Caption(), "Ordinateur");
    QStringList captions;
    QStringList tooltips;
    for (int i = 0; i < computer->childCount(); ++i) {
        captions << computer->Child(i)->Caption();
        tooltips << computer->Child(i)->toolTip(0);
    }
    EXPECT_EQ(
        captions, QStringList({ "Système de fichiers", "data", "USBKEY", "cdrom0", "DISQUE", "Musique" }));
    EXPECT_EQ(tooltips,
        QStringList({ "/", "/mnt/data", "/media/anne/USBKEY", "/media/cdrom0", "/run/media/anne/DISQUE",
            "/home/anne/Musique" }));
    EXPECT_TRUE(tree->RootNode()->toolTip(0).isEmpty());
}

// A medium unmounted under an open tree (in a mount namespace of the probe's
// own, as root): its drive, named by its folder, is emptied, closed and named
// by its path, as the namespace names a place whose file system went.
TEST(FolderTreeMediumTest, AnUnmountedMediumEmptiesItsDrive)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath("CLE")));
    QProcess probe;
    probe.start(QStringLiteral(TORVELLE_MEDIUM_PROBE), { home.path() });
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
    const QString key = home.filePath("CLE");
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()),
        "CLE|" + key + "|Photos|open\n" + key + "|" + key + "||closed\n");
}
} // namespace
