// Reading one level of a folder: subfolders only, hidden ones included,
// links that lead to folders, and the two kinds of failure.

#include "folders/DirectoryListing.h"

#include "FoldersTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using DirectoryListing::Result;

// Gives each test a temporary folder of its own, removed with its contents when the fixture goes;
// base is its path in the file system's bytes, as the C calls take it.
class DirectoryListingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        base = QFile::encodeName(folder.path());
        // QTemporaryDir makes a folder for its owner alone. The unprivileged child must be able to
        // pass through it, or EACCES would come from here and not from the locked folder.
        ASSERT_EQ(::chmod(base.constData(), 0755), 0);
    }
    void MakeFolder(const char* name, mode_t mode = 0755)
    {
        ASSERT_EQ(::mkdir((base + '/' + name).constData(), mode), 0) << name;
    }

    QTemporaryDir folder;
    QByteArray base;
};

TEST_F(DirectoryListingTest, ListsSubfoldersAndLinksToFoldersNeverFiles)
{
    MakeFolder("b");
    MakeFolder(".hidden");
    MakeFolder("a");
    WriteFile(base + "/file.txt", "x");
    ASSERT_EQ(::symlink("a", (base + "/toFolder").constData()), 0);
    ASSERT_EQ(::symlink("file.txt", (base + "/toFile").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (base + "/dangling").constData()), 0);
    ASSERT_EQ(::mkfifo((base + "/pipe").constData(), 0644), 0);

    std::vector<DirectoryListing::Subfolder> subfolders;
    // Starts at a value no success leaves, so the check for 0 shows that the call wrote it.
    int errorNumber = -1;
    ASSERT_EQ(DirectoryListing::ListSubfolders(base, subfolders, errorNumber), Result::Listed);
    EXPECT_EQ(errorNumber, 0);
    // A folder is read in no fixed order. By bytes the dot sorts before the letters, which puts
    // .hidden first.
    std::sort(
        subfolders.begin(), subfolders.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    // Stops the test on another count, since the loop below indexes the four expected entries by
    // the same i.
    ASSERT_EQ(subfolders.size(), 4u);
    const std::pair<const char*, bool> expected[]
        = { { ".hidden", false }, { "a", false }, { "b", false }, { "toFolder", true } };
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        EXPECT_EQ(subfolders[i].name, expected[i].first);
        EXPECT_EQ(subfolders[i].isLink, expected[i].second) << expected[i].first;
    }
}

TEST_F(DirectoryListingTest, FailuresSayWhetherAnotherTryCanHelp)
{
    WriteFile(base + "/file.txt", "x");
    struct Case {
        const char* what;
        QByteArray path;
        int errorNumber;
    };
    const Case cases[] = {
        { "missing", base + "/missing", ENOENT },
        { "a file", base + "/file.txt", ENOTDIR },
    };
    for (const Case& c : cases) {
        // The stale entry shows that a failed listing empties the vector and does not leave old
        // subfolders to be taken for its result.
        std::vector<DirectoryListing::Subfolder> subfolders { { "stale", false } };
        int errorNumber = 0;
        EXPECT_EQ(DirectoryListing::ListSubfolders(c.path, subfolders, errorNumber), Result::NotReady)
            << c.what;
        EXPECT_EQ(errorNumber, c.errorNumber) << c.what;
        EXPECT_TRUE(subfolders.empty()) << c.what;
    }
}

TEST_F(DirectoryListingTest, AFolderTheUserMayNotReadIsDenied)
{
    // Root reads everything: the listing runs as another user.
    MakeFolder("locked", 0);
    const QByteArray locked = base + "/locked";
    // The child's variables and test failures stay in the child, so both checks are folded into
    // its exit status. A failed fork (-1) or a failed change of user (254) differs from 0 too.
    const int status = RunUnprivileged([&] {
        std::vector<DirectoryListing::Subfolder> subfolders;
        int errorNumber = 0;
        const Result result = DirectoryListing::ListSubfolders(locked, subfolders, errorNumber);
        return result == Result::AccessDenied && errorNumber == EACCES ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
} // namespace
