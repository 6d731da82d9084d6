// The one reader of small files, against real files: read whole, or refused with the
// system's error before anything is allocated.

#include "platform/SmallFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Failure = SmallFileOutcome::Failure;

// Fixture that gives each test a new directory of its own and removes it afterwards with whatever
// the test put there, so file names such as "plain" or "huge" cannot clash between tests.
class SmallFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six trailing X characters in place, so the template has to be a
        // writable string, and folder is set from it after the call.
        std::string pattern = (fs::temp_directory_path() / "torvelle-small-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned to a reader.
    std::string File(const std::string& name, const std::string& bytes) const
    {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder;
};

TEST_F(SmallFileTest, ReadsAFileWholeUpToItsBound)
{
    std::string bytes(100000, '\0');
    // The low byte of i * 7 repeats every 256 bytes; adding i >> 9 shifts it by one per 512-byte
    // block. Byte 0 is 0 and byte 512 is 3584 + 1, which truncates to 1, so a block repeated or
    // put in the wrong place makes the comparison fail.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 9));
    const std::string path = File("whole", bytes);

    // Starting with content proves that a successful read replaces the string instead of appending
    // to it.
    std::string text = "earlier content";
    SmallFileOutcome read = ReadSmallFile(path, bytes.size(), text);
    EXPECT_TRUE(read);
    EXPECT_EQ(read.size, bytes.size());
    EXPECT_EQ(text, bytes) << "a file exactly at its bound is read whole";

    std::vector<std::uint8_t> data;
    read = ReadSmallFile(path, 1 << 20, data);
    EXPECT_TRUE(read);
    EXPECT_EQ(std::string(data.begin(), data.end()), bytes);

    // An empty file is a success, not a failure, and still clears what the string held.
    std::string empty = "earlier content";
    EXPECT_TRUE(ReadSmallFile(File("empty", ""), 10, empty));
    EXPECT_EQ(empty, "");
}

TEST_F(SmallFileTest, ALargerFileIsRefusedBeforeItsBytesAreAllocated)
{
    // One byte over the bound is the smallest refusal: size reports the file's 1001 bytes, limit
    // the 1000 allowed, and the caller's text stays untouched.
    const std::string oneOver = File("one-over", std::string(1001, 'x'));
    std::string text = "kept";
    SmallFileOutcome read = ReadSmallFile(oneOver, 1000, text);
    EXPECT_EQ(read.failure, Failure::TooLarge);
    EXPECT_EQ(read.error, EFBIG);
    EXPECT_EQ(read.size, 1001u);
    EXPECT_EQ(read.limit, 1000u);
    EXPECT_EQ(text, "kept");

    // A terabyte with no block on disk (a gigabyte where file offsets have 32
    // bits, as on armhf): allocating it would throw or exhaust the memory.
    const std::uint64_t hugeSize = std::uint64_t(1) << (sizeof(off_t) > 4 ? 40 : 30);
    const std::string huge = File("huge", "");
    // Extending by truncate sets the size without writing data. The 32-bit case uses 1 << 30
    // because it still fits a signed off_t.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(hugeSize)), 0);
    std::vector<std::uint8_t> data;
    read = ReadSmallFile(huge, 4 << 20, data);
    EXPECT_EQ(read.failure, Failure::TooLarge);
    EXPECT_EQ(read.size, hugeSize);
    EXPECT_TRUE(data.empty());
    // Capacity is checked as well because a vector that was filled and then cleared would also be
    // empty.
    EXPECT_EQ(data.capacity(), 0u) << "nothing was allocated for it";
}

TEST_F(SmallFileTest, TheBoundMayBeWhatTheFilesOwnFirstBytesJustify)
{
    // A header that says how long the file is: "12" then that many bytes.
    const FileSizeBound header([](int fd, std::uint64_t fileSize) -> std::uint64_t {
        // Too short a file, or a failed pread, gives a bound of 0. pread leaves the descriptor's
        // offset alone, so the judge does not consume the header.
        char digits[2] = {};
        if (fileSize < 2 || ::pread(fd, digits, 2, 0) != 2)
            return 0;
        // The two header bytes count too: "05" gives 2 + 5 = 7, exactly the size of "05abcde" and
        // one less than "05abcdef".
        return 2 + std::uint64_t((digits[0] - '0') * 10 + (digits[1] - '0'));
    });
    std::string text;
    EXPECT_TRUE(ReadSmallFile(File("fits", "05abcde"), header, text));
    EXPECT_EQ(text, "05abcde") << "read from its start after the judge's pread";

    const SmallFileOutcome read = ReadSmallFile(File("longer", "05abcdef"), header, text);
    EXPECT_EQ(read.failure, Failure::TooLarge);
    EXPECT_EQ(read.size, 8u);
    EXPECT_EQ(read.limit, 7u);

    const FileSizeBound throwing(
        [](int, std::uint64_t) -> std::uint64_t { throw std::runtime_error("bad header"); });
    // An exception thrown by the judge reaches the caller as it is, not turned into an outcome.
    EXPECT_THROW(ReadSmallFile(File("any", "x"), throwing, text), std::runtime_error);
}

TEST_F(SmallFileTest, WhatIsNotARegularFileIsRefusedWithTheSystemsError)
{
    std::string text = "kept";
    const struct {
        std::string path;
        Failure failure;
        int error;
    } cases[] = {
        { (folder / "missing").string(), Failure::Open, ENOENT },
        { File("plain", "x") + "/below", Failure::Open, ENOTDIR },
        { folder.string(), Failure::NotRegular, EISDIR },
        { "/dev/null", Failure::NotRegular, EINVAL },
        // A FIFO without a writer: refused at once, not waited on.
        { (folder / "fifo").string(), Failure::NotRegular, EINVAL },
    };
    // The table above holds just the FIFO's path; the FIFO itself must exist before the loop, or
    // its case would fail with ENOENT.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The same text goes through all the cases, so a refusal that altered it would show at
        // once.
        const SmallFileOutcome read = ReadSmallFile(c.path, 1000, text);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(text, "kept");
    }
}
} // namespace
