// The shared POSIX pieces against real descriptors: pipes whose reader takes
// less than was written, /dev/full, and descriptors that must be closed.

#include "platform/FileIo.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

std::vector<char> Pattern(std::size_t size)
{
    std::vector<char> bytes(size);
    std::iota(bytes.begin(), bytes.end(), '\0');
    return bytes;
}

TEST(WriteAll, GoesOnUntilAReaderThatTakesLittleAtATimeHasEverything)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    // Far more than a pipe holds: the writer must go on after short writes.
    const std::vector<char> sent = Pattern(1 << 20);
    std::vector<char> received;
    std::thread reader([&] {
        char chunk[1000];
        ssize_t count;
        while ((count = ::read(readEnd.get(), chunk, sizeof chunk)) > 0)
            received.insert(received.end(), chunk, chunk + count);
    });
    EXPECT_TRUE(WriteAll(writeEnd.get(), sent.data(), sent.size()));
    writeEnd.reset();
    reader.join();
    EXPECT_EQ(received, sent);
}

TEST(WriteAll, ReportsAFullDiskWithItsErrno)
{
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    const std::vector<char> bytes = Pattern(10);
    errno = 0;
    EXPECT_FALSE(WriteAll(full.get(), bytes.data(), bytes.size()));
    EXPECT_EQ(errno, ENOSPC);
}

TEST(ReadAll, ReadsAcrossShortReadsAndStopsAtTheEnd)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    const std::vector<char> sent = Pattern(300);
    std::thread writer([&] {
        // Three pieces, so that a single read would come back short.
        for (std::size_t at = 0; at < sent.size(); at += 100) {
            ASSERT_TRUE(WriteAll(writeEnd.get(), sent.data() + at, 100));
            std::this_thread::yield();
        }
        writeEnd.reset();
    });
    std::vector<char> received(500);
    const ssize_t count = ReadAll(readEnd.get(), received.data(), received.size());
    writer.join();
    ASSERT_EQ(count, 300);
    received.resize(300);
    EXPECT_EQ(received, sent);
}

TEST(ReadAll, ReportsAFailedReadWithItsErrno)
{
    char byte;
    errno = 0;
    EXPECT_EQ(ReadAll(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, ClosesWhatItOwnsAndNothingItGaveAway)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        UniqueFd first(ends[0]);
        UniqueFd second(ends[1]);
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), ends[0]);
        EXPECT_EQ(second.release(), ends[1]);
        EXPECT_FALSE(second.valid());
    }
    EXPECT_FALSE(IsOpen(ends[0])) << "the owner closes at its end";
    EXPECT_TRUE(IsOpen(ends[1])) << "a released descriptor stays open";
    ::close(ends[1]);

    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd owner(ends[0]);
    owner = UniqueFd(ends[1]);
    EXPECT_FALSE(IsOpen(ends[0])) << "taking another descriptor closes the first";
    EXPECT_TRUE(IsOpen(ends[1]));
}
} // namespace
