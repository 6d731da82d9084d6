// CopyToShare on real folders.
#include "delivery/CopyToShare.h"

#include "DeliveryTestSupport.h"
#include "delivery/DeliveryErrors.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
class CopyToShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = fs::current_path();
        WriteFile(base.Path() + "image.jpg", picture);
        WriteFile(base.Path() + "image_0003.jpg", archived);
        WriteFile(base.Path() + "vimage_0003.jpg", thumbnail);
        // Start somewhere else than the program's folder, so that a call that does not
        // make it current again (or touches the current folder when it should not) shows.
        fs::current_path(elsewhere.Path());
    }
    void TearDown() override { fs::current_path(original); }

    std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path original;
    TempFolder base;
    TempFolder share;
    TempFolder elsewhere;
    const std::string picture = BinaryPicture(40000, 1);
    const std::string archived = BinaryPicture(30000, 2);
    const std::string thumbnail = BinaryPicture(3000, 3);
};
} // namespace

TEST_F(CopyToShareTest, CopiesIntoTheFolderWithOrWithoutItsTrailingSlash)
{
    const std::string withSlash = share.Path();
    const std::string withoutSlash = withSlash.substr(0, withSlash.size() - 1);
    for (const std::string& setting : { withoutSlash, withSlash }) {
        SCOPED_TRACE(setting);
        fs::remove_all(share.Path());
        fs::create_directory(share.Path());
        fs::current_path(elsewhere.Path());

        EXPECT_TRUE(CopyToShare({ "image_0003.jpg", "vimage_0003.jpg" }, setting, base.Path()));
        EXPECT_EQ(ReadFile(share.Path() + "image_0003.jpg"), archived);
        EXPECT_EQ(ReadFile(share.Path() + "vimage_0003.jpg"), thumbnail);
        EXPECT_EQ(FilesIn(share.Path()), (std::vector<std::string> { "image_0003.jpg", "vimage_0003.jpg" }));
        EXPECT_EQ(CurrentDirectory(), base.Path());
    }
}

TEST_F(CopyToShareTest, ReplacesAFileOfTheSameName)
{
    WriteFile(share.Path() + "image.jpg", BinaryPicture(90000, 9));
    EXPECT_TRUE(CopyToShare({ "image.jpg" }, share.Path(), base.Path()));
    EXPECT_EQ(ReadFile(share.Path() + "image.jpg"), picture);
    EXPECT_EQ(FilesIn(share.Path()), std::vector<std::string> { "image.jpg" });
}

TEST_F(CopyToShareTest, ARelativeFolderIsTakenInsideTheProgramsFolder)
{
    fs::create_directory(base.Path() + "partage");
    EXPECT_TRUE(CopyToShare({ "image.jpg" }, "partage", base.Path()));
    EXPECT_EQ(ReadFile(base.Path() + "partage/image.jpg"), picture);
    EXPECT_EQ(CurrentDirectory(), base.Path());
}

TEST_F(CopyToShareTest, AnEmptySettingDoesNothingAtAll)
{
    EXPECT_FALSE(CopyToShare({ "image.jpg" }, "", base.Path()));
    EXPECT_EQ(CurrentDirectory(), elsewhere.Path());
}

TEST_F(CopyToShareTest, AFolderThatCannotBeEnteredCopiesNothing)
{
    WriteFile(share.Path() + "a-file", "not a folder");
    for (const std::string& setting : { share.Path() + "missing", share.Path() + "a-file" }) {
        SCOPED_TRACE(setting);
        fs::current_path(elsewhere.Path());
        EXPECT_FALSE(CopyToShare({ "image.jpg" }, setting, base.Path()));
        EXPECT_EQ(CurrentDirectory(), base.Path());
        EXPECT_EQ(FilesIn(share.Path()), std::vector<std::string> { "a-file" });
        EXPECT_FALSE(fs::exists(setting + "/image.jpg"));
    }
}

TEST_F(CopyToShareTest, AFailedCopyIsAnErrorNamingBothFiles)
{
    // A folder where the copy should go: the folder can be entered but the copy cannot land,
    // whatever the rights of the user running the test.
    fs::create_directory(share.Path() + "image_0003.jpg");
    const std::string error = ErrorOf([&] {
        CopyToShare({ "image_0003.jpg", "vimage_0003.jpg" }, share.Path(), base.Path());
    });

    EXPECT_EQ(error,
        "Cannot copy file \"" + base.Path() + "image_0003.jpg\" to \"" + share.Path() + "image_0003.jpg\". "
            + SystemDescription(EISDIR));
    EXPECT_EQ(CurrentDirectory(), base.Path());
    // No temporary file left behind, and the copies stop at the failure.
    EXPECT_EQ(FilesIn(share.Path()), std::vector<std::string> { "image_0003.jpg" });
    EXPECT_TRUE(fs::is_directory(share.Path() + "image_0003.jpg"));
}

TEST_F(CopyToShareTest, AMissingSourceIsAnError)
{
    const std::string error = ErrorOf([&] { CopyToShare({ "absent.jpg" }, share.Path(), base.Path()); });
    EXPECT_EQ(error,
        "Cannot copy file \"" + base.Path() + "absent.jpg\" to \"" + share.Path() + "absent.jpg\". "
            + SystemDescription(ENOENT));
    EXPECT_TRUE(FilesIn(share.Path()).empty());
    EXPECT_EQ(CurrentDirectory(), base.Path());
}

TEST_F(CopyToShareTest, AProgramFolderThatIsGoneIsAnInputOutputError)
{
    TempFolder doomed;
    const std::string gone = doomed.Path();
    fs::remove_all(gone);
    EXPECT_EQ(ErrorOf([&] { CopyToShare({ "image.jpg" }, share.Path(), gone); }), "File not found");
    EXPECT_EQ(
        ErrorOf([&] { CopyToShare({ "image.jpg" }, share.Path() + "missing", gone); }), "File not found");
}

TEST(InputOutputErrorText, TextsBySystemError)
{
    EXPECT_EQ(InputOutputErrorText(ENOENT), "File not found");
    EXPECT_EQ(InputOutputErrorText(ENOTDIR), "Invalid filename");
    EXPECT_EQ(InputOutputErrorText(EACCES), "File access denied");
    EXPECT_EQ(InputOutputErrorText(EIO), "I/O error 5");
}
