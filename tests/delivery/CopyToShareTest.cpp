// CopyToShare on real folders.
#include "delivery/CopyToShare.h"

#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ScratchFolder.h"
#include "delivery/DeliveryErrors.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Gives each test a program folder (base) holding three pictures, an empty destination (share),
// and a third folder (elsewhere) that is current when the test begins.
class CopyToShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is saved here and put back by
        // TearDown; otherwise the next test would inherit it.
        original = fs::current_path();
        WriteByteString(base.Folder() + "image.jpg", picture);
        WriteByteString(base.Folder() + "image_0003.jpg", archived);
        WriteByteString(base.Folder() + "vimage_0003.jpg", thumbnail);
        // Start somewhere else than the program's folder, so that a call that does not
        // make it current again (or touches the current folder when it should not) shows.
        fs::current_path(elsewhere.Folder());
    }
    void TearDown() override { fs::current_path(original); }

    // Sorted, because a directory iterator gives names in no particular order and the tests
    // compare whole lists.
    std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path original;
    ScratchFolder base;
    ScratchFolder share;
    ScratchFolder elsewhere;
    // Sizes and seeds differ, so a copy made from the wrong source cannot compare equal.
    const std::string picture = BinaryPicture(40000, 1);
    const std::string archived = BinaryPicture(30000, 2);
    const std::string thumbnail = BinaryPicture(3000, 3);
};
} // namespace

TEST_F(CopyToShareTest, CopiesIntoTheFolderWithOrWithoutItsTrailingSlash)
{
    const std::string withSlash = share.Folder();
    // Folder() ends in "/", so dropping the last character gives the same folder without it.
    const std::string withoutSlash = withSlash.substr(0, withSlash.size() - 1);
    for (const std::string& setting : { withoutSlash, withSlash }) {
        SCOPED_TRACE(setting);
        // Each round starts with an empty share and outside the program's folder, so the second
        // setting cannot pass on files or a current folder left by the first.
        fs::remove_all(share.Folder());
        fs::create_directory(share.Folder());
        fs::current_path(elsewhere.Folder());

        EXPECT_TRUE(CopyToShare({ "image_0003.jpg", "vimage_0003.jpg" }, setting, base.Folder()));
        EXPECT_EQ(ReadByteString(share.Folder() + "image_0003.jpg"), archived);
        EXPECT_EQ(ReadByteString(share.Folder() + "vimage_0003.jpg"), thumbnail);
        // Comparing the whole list also shows that no extra file, such as a temporary one, stays
        // in the share.
        EXPECT_EQ(
            FilesIn(share.Folder()), (std::vector<std::string> { "image_0003.jpg", "vimage_0003.jpg" }));
        EXPECT_EQ(CurrentDirectory(), base.Folder());
    }
}

TEST_F(CopyToShareTest, ReplacesAFileOfTheSameName)
{
    // The old file is longer than the new one (90000 bytes against 40000), so writing over it
    // without cutting it would leave a tail and fail the comparison.
    WriteByteString(share.Folder() + "image.jpg", BinaryPicture(90000, 9));
    EXPECT_TRUE(CopyToShare({ "image.jpg" }, share.Folder(), base.Folder()));
    EXPECT_EQ(ReadByteString(share.Folder() + "image.jpg"), picture);
    EXPECT_EQ(FilesIn(share.Folder()), std::vector<std::string> { "image.jpg" });
}

TEST_F(CopyToShareTest, ARelativeFolderIsTakenInsideTheProgramsFolder)
{
    // The folder exists under base and not under elsewhere, which is current at the call, so
    // resolving the setting against the caller's folder would not find it.
    fs::create_directory(base.Folder() + "partage");
    EXPECT_TRUE(CopyToShare({ "image.jpg" }, "partage", base.Folder()));
    EXPECT_EQ(ReadByteString(base.Folder() + "partage/image.jpg"), picture);
    EXPECT_EQ(CurrentDirectory(), base.Folder());
}

TEST_F(CopyToShareTest, AnEmptySettingDoesNothingAtAll)
{
    // The result is false rather than an error, and the current folder stays where SetUp put it:
    // an empty setting is dealt with before the move to the program's folder.
    EXPECT_FALSE(CopyToShare({ "image.jpg" }, "", base.Folder()));
    EXPECT_EQ(CurrentDirectory(), elsewhere.Folder());
}

TEST_F(CopyToShareTest, AFolderThatCannotBeEnteredCopiesNothing)
{
    // Two settings that cannot be entered: a path that does not exist and a path that is a plain
    // file.
    WriteByteString(share.Folder() + "a-file", "not a folder");
    for (const std::string& setting : { share.Folder() + "missing", share.Folder() + "a-file" }) {
        SCOPED_TRACE(setting);
        fs::current_path(elsewhere.Folder());
        EXPECT_FALSE(CopyToShare({ "image.jpg" }, setting, base.Folder()));
        // Unlike with an empty setting, the program's folder has become current even though
        // nothing was copied.
        EXPECT_EQ(CurrentDirectory(), base.Folder());
        EXPECT_EQ(FilesIn(share.Folder()), std::vector<std::string> { "a-file" });
        EXPECT_FALSE(fs::exists(setting + "/image.jpg"));
    }
}

TEST_F(CopyToShareTest, AFailedCopyIsAnErrorNamingBothFiles)
{
    // A folder where the copy should go: the folder can be entered but the copy cannot land,
    // whatever the rights of the user running the test.
    fs::create_directory(share.Folder() + "image_0003.jpg");
    const std::string error = ErrorOf([&] {
        CopyToShare({ "image_0003.jpg", "vimage_0003.jpg" }, share.Folder(), base.Folder());
    });

    // The message gives both full paths, although the file was passed as a bare name, and ends
    // with the system's text for a folder standing where a file should go.
    EXPECT_EQ(error,
        "Cannot copy file \"" + base.Folder() + "image_0003.jpg\" to \"" + share.Folder()
            + "image_0003.jpg\". " + SystemDescription(EISDIR));
    EXPECT_EQ(CurrentDirectory(), base.Folder());
    // No temporary file left behind, and the copies stop at the failure.
    EXPECT_EQ(FilesIn(share.Folder()), std::vector<std::string> { "image_0003.jpg" });
    // The folder in the way must survive; it is neither removed nor replaced.
    EXPECT_TRUE(fs::is_directory(share.Folder() + "image_0003.jpg"));
}

TEST_F(CopyToShareTest, AMissingSourceIsAnError)
{
    // A missing source throws, while a share that cannot be entered just returns false.
    const std::string error = ErrorOf([&] { CopyToShare({ "absent.jpg" }, share.Folder(), base.Folder()); });
    EXPECT_EQ(error,
        "Cannot copy file \"" + base.Folder() + "absent.jpg\" to \"" + share.Folder() + "absent.jpg\". "
            + SystemDescription(ENOENT));
    EXPECT_TRUE(FilesIn(share.Folder()).empty());
    EXPECT_EQ(CurrentDirectory(), base.Folder());
}

TEST_F(CopyToShareTest, AProgramFolderThatIsGoneIsAnInputOutputError)
{
    // A scratch folder of its own, because the test deletes it and base must stay usable.
    ScratchFolder doomed;
    const std::string gone = doomed.Folder();
    fs::remove_all(gone);
    // The second call also names a missing share, which alone would return false and make ErrorOf
    // answer "<no error>". Getting the same error shows that the program's folder is dealt with
    // first.
    EXPECT_EQ(ErrorOf([&] { CopyToShare({ "image.jpg" }, share.Folder(), gone); }), "File not found");
    EXPECT_EQ(
        ErrorOf([&] { CopyToShare({ "image.jpg" }, share.Folder() + "missing", gone); }), "File not found");
}

TEST(InputOutputErrorText, TextsBySystemError)
{
    // The first three errors have texts of their own; EIO, which is 5 on Linux, shows the fallback
    // that prints the number.
    EXPECT_EQ(InputOutputErrorText(ENOENT), "File not found");
    EXPECT_EQ(InputOutputErrorText(ENOTDIR), "Invalid filename");
    EXPECT_EQ(InputOutputErrorText(EACCES), "File access denied");
    EXPECT_EQ(InputOutputErrorText(EIO), "I/O error 5");
}
