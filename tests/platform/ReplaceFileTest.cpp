// The one way a file is replaced, against a real folder: whole or not at all,
// nothing left behind, the permissions asked for.

#include "platform/ReplaceFile.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

class ReplaceFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "torvelle-replace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string File(const std::string& name) const { return (folder / name).string(); }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    // The names in the folder, hidden ones included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat info { };
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path folder;
};

std::function<int(int)> Writing(const std::string& bytes)
{
    return [bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()) ? 0 : errno; };
}

TEST_F(ReplaceFileTest, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    Write(File("image.jpg"), "old picture, longer than the new one");
    const ReplaceOutcome outcome = ReplaceFile(File("image.jpg"), Writing("new"));
    EXPECT_TRUE(outcome);
    EXPECT_EQ(Read(File("image.jpg")), "new");
    EXPECT_EQ(Names(), std::vector<std::string> { "image.jpg" });
}

struct FailureCase {
    const char* name;
    int writeError; // what the writer answers
};

class ReplaceFileFailure : public ReplaceFileTest, public testing::WithParamInterface<FailureCase> { };

// A writer that fails (a full disk, an input/output error) leaves the old
// file byte for byte and no temporary file.
TEST_P(ReplaceFileFailure, LeavesTheOldFileAndNoTemporaryOne)
{
    Write(File("torvelle.ini"), "[PHOTO]\r\n");
    const ReplaceOutcome outcome = ReplaceFile(
        File("torvelle.ini"),
        [&](int fd) {
            WriteAll(fd, "half", 4);
            return GetParam().writeError;
        },
        ReplaceOptions { .sync = true, .keepMode = true });
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.error, GetParam().writeError);
    EXPECT_FALSE(outcome.atCreation);
    EXPECT_EQ(Read(File("torvelle.ini")), "[PHOTO]\r\n");
    EXPECT_EQ(Names(), std::vector<std::string> { "torvelle.ini" });
}

INSTANTIATE_TEST_SUITE_P(Writes, ReplaceFileFailure,
    testing::Values(FailureCase { "FullDisk", ENOSPC }, FailureCase { "InputOutput", EIO }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ReplaceFileTest, ATemporaryFileThatCannotBeMadeIsToldAsSuch)
{
    const ReplaceOutcome outcome = ReplaceFile(File("missing/image.jpg"), Writing("x"));
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_TRUE(outcome.atCreation);
}

TEST_F(ReplaceFileTest, KeepsThePermissionsOfTheReplacedFileWhenAsked)
{
    Write(File("torvelle.ini"), "secret");
    ASSERT_EQ(::chmod(File("torvelle.ini").c_str(), 0600), 0);
    ASSERT_TRUE(ReplaceFile(File("torvelle.ini"), Writing("kept"), ReplaceOptions { .keepMode = true }));
    EXPECT_EQ(Mode(File("torvelle.ini")), 0600u);

    const mode_t mask = ::umask(022);
    ASSERT_TRUE(ReplaceFile(File("torvelle.ini"), Writing("plain")));
    ::umask(mask);
    EXPECT_EQ(Mode(File("torvelle.ini")), 0644u) << "a new file: 0666 less the umask";
}

// A copy larger than one read (256 KiB) arrives whole; a missing source
// leaves the target alone.
TEST_F(ReplaceFileTest, CopiesAFileWholeAndTellsAMissingSource)
{
    std::string picture(700 * 1024, '\0');
    std::iota(picture.begin(), picture.end(), '\0');
    Write(File("image.jpg"), picture);
    Write(File("image_0001.jpg"), "older pair");
    EXPECT_EQ(CopyFileReplacing(File("image.jpg"), File("image_0001.jpg")), 0);
    EXPECT_EQ(Read(File("image_0001.jpg")), picture);

    EXPECT_EQ(CopyFileReplacing(File("absent.jpg"), File("image_0001.jpg")), ENOENT);
    EXPECT_EQ(Read(File("image_0001.jpg")), picture);
    EXPECT_EQ(Names(), (std::vector<std::string> { "image.jpg", "image_0001.jpg" }));
    EXPECT_EQ(CopyFailedText("image.jpg", "image_0001.jpg", ENOSPC),
        "Cannot copy file \"image.jpg\" to \"image_0001.jpg\". No space left on device.");
}
} // namespace
