// The folder tree over the real Linux namespace in a temporary desktop
// folder: changes made on disk reach an open tree through inotify, and a
// folder name that is not UTF-8 keeps its exact bytes.

#include "EventLoop.h"
#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"
#include "settings/PathText.h"

#include <QDir>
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
        tree->SetActive(true);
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
} // namespace
