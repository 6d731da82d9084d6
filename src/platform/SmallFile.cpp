/*
 * Reads a regular file in one go after checking its size. Both public overloads run the same
 * template, which opens, examines, asks the bound, and only then sizes the buffer and reads. Each
 * failure returns at once with its step and errno.
 */
#include "platform/SmallFile.h"

#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace {
using Failure = SmallFileOutcome::Failure;

// Passing the outcome so far keeps its size and limit in the failure; without it both are 0.
SmallFileOutcome Failed(Failure failure, int error, SmallFileOutcome outcome = {})
{
    outcome.failure = failure;
    outcome.error = error;
    return outcome;
}

template <class Bytes>
SmallFileOutcome ReadInto(const std::string& path, const FileSizeBound& bound, Bytes& into)
{
    // O_NONBLOCK: a FIFO opens at once, and is then refused as not a regular file, rather
    // than the open waiting for a writer. A regular file ignores it.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return Failed(Failure::Open, errno);
    struct stat status { };
    // Asked of the descriptor, not the path, so the type and size belong to the file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0)
        return Failed(Failure::Read, errno);
    if (!S_ISREG(status.st_mode))
        return Failed(Failure::NotRegular, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);

    SmallFileOutcome outcome;
    outcome.size = static_cast<std::uint64_t>(status.st_size);
    outcome.limit = bound.For(file.get(), outcome.size);
    // The bound is inclusive: with a limit of 100, a file of 100 bytes is read and one of 101 is
    // refused.
    if (outcome.size > outcome.limit)
        return Failed(Failure::TooLarge, EFBIG, outcome);

    into.resize(static_cast<std::size_t>(outcome.size));
    const ssize_t length = ReadAll(file.get(), into.data(), into.size());
    if (length < 0)
        return Failed(Failure::Read, errno, outcome);
    // Shorter when the file shrank meanwhile; never a new allocation.
    into.resize(static_cast<std::size_t>(length));
    return outcome;
}
} // namespace

FileSizeBound::FileSizeBound(std::uint64_t maxBytes)
    : maxBytes(maxBytes)
{
}

FileSizeBound::FileSizeBound(Judge judge)
    : judge(std::move(judge))
{
}

std::uint64_t FileSizeBound::For(int fd, std::uint64_t fileSize) const
{
    // An empty judge falls back to maxBytes, which is then 0, so only an empty file passes.
    return judge ? judge(fd, fileSize) : maxBytes;
}

SmallFileOutcome ReadSmallFile(const std::string& path, const FileSizeBound& bound, std::string& into)
{
    return ReadInto(path, bound, into);
}

SmallFileOutcome ReadSmallFile(
    const std::string& path, const FileSizeBound& bound, std::vector<std::uint8_t>& into)
{
    return ReadInto(path, bound, into);
}
