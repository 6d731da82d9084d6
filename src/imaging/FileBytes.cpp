/*
 * Moves whole files between disk and memory and turns each failed system call into an Exception
 * carrying the path and the system's error text. Reading goes through ReadSmallFile, which is
 * handed a callback that works out from the file's own bytes how large it may be. Writing has two
 * routes: WriteFileBytes and WriteFilePieces overwrite the file in place from one or more buffers,
 * while ReplaceFileBytes hands its bytes to ReplaceFile.
 */
#include "imaging/FileBytes.h"

#include "platform/Exception.h"
#include "platform/FileIo.h"
#include "platform/ReplaceFile.h"
#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Taking errno as an argument saves its value before building the message can change it. Being
// noreturn, it can end a switch case without a break.
[[noreturn]] void ThrowSystemError(const char* what, const std::string& path, int error)
{
    throw Exception(FileErrorText(what, path, error));
}
} // namespace

std::string FileErrorText(const char* what, const std::string& path, int errorNumber)
{
    return std::string(what) + " \"" + path + "\": " + std::strerror(errorNumber) + ".";
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, const LargestJustifiedSize& largestSize)
{
    const FileSizeBound justified([&](int fd, std::uint64_t fileSize) {
        // Reads by offset with pread, so the descriptor's own position does not move. The count
        // returned falls short of the request only when the file ends first.
        const ReadAt readAt = [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
            std::size_t done = 0;
            while (done < count) {
                const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    ThrowSystemError("Cannot read file", path, errno);
                if (got == 0)
                    break;
                done += static_cast<std::size_t>(got);
            }
            return done;
        };
        return largestSize(readAt, fileSize);
    });
    std::vector<uint8_t> bytes;
    const SmallFileOutcome read = ReadSmallFile(path, justified, bytes);
    switch (read.failure) {
    case SmallFileOutcome::Failure::None:
        return bytes;
    case SmallFileOutcome::Failure::Open:
        ThrowSystemError("Cannot open file", path, read.error);
    case SmallFileOutcome::Failure::TooLarge:
        throw Exception("Le fichier \"" + path + "\" n'est pas lu : il fait " + std::to_string(read.size)
            + " octets, alors que son en-tête n'en justifie pas plus de " + std::to_string(read.limit) + ".");
    case SmallFileOutcome::Failure::NotRegular:
    case SmallFileOutcome::Failure::Read:
        break;
    }
    ThrowSystemError("Cannot read file", path, read.error);
}

void WriteFileBytes(const std::string& path, const uint8_t* data, std::size_t size)
{
    WriteFilePieces(path, { FilePiece { data, size } });
}

void WriteFilePieces(const std::string& path, const std::vector<FilePiece>& pieces)
{
    // The file is overwritten in place and then cut to its new length rather
    // than opened with O_TRUNC: ext4 flushes a file truncated to zero to disk at
    // close, and the next write of the same file, a tenth of a second later in
    // a motion run, would then wait for that disk write.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid())
        ThrowSystemError("Cannot create file", path, errno);
    std::size_t total = 0;
    std::size_t next = 0; // the first piece not wholly written
    std::size_t offsetInNext = 0;
    std::vector<iovec> batch;
    while (next < pieces.size()) {
        batch.clear();
        // One writev call accepts at most IOV_MAX buffers, so longer lists take several rounds.
        // Empty pieces use no slot.
        for (std::size_t index = next; index < pieces.size() && batch.size() < IOV_MAX; ++index) {
            const std::size_t skip = index == next ? offsetInNext : 0;
            if (pieces[index].size > skip)
                batch.push_back(
                    { const_cast<uint8_t*>(pieces[index].data) + skip, pieces[index].size - skip });
        }
        // Only empty pieces remain. A writev of nothing would return 0 and be reported as an error
        // below.
        if (batch.empty())
            break;
        const ssize_t count = ::writev(file.get(), batch.data(), static_cast<int>(batch.size()));
        if (count < 0 && errno == EINTR)
            continue;
        // The batch holds at least one byte, so 0 means no progress; errno is not set then, hence
        // EIO.
        if (count <= 0)
            ThrowSystemError("Cannot write file", path, count == 0 ? EIO : errno);
        total += static_cast<std::size_t>(count);
        // Past the pieces written whole, into the one the call stopped in.
        auto written = static_cast<std::size_t>(count);
        // With pieces of 10, 0 and 20 bytes and 15 written, this passes the first (5 left) and the
        // empty second, then stops with offsetInNext at 5.
        while (next < pieces.size() && written >= pieces[next].size - offsetInNext) {
            written -= pieces[next].size - offsetInNext;
            offsetInNext = 0;
            ++next;
        }
        // Added, not assigned, because several short writes may end in the same piece.
        offsetInNext += written;
    }
    if (::ftruncate(file.get(), static_cast<off_t>(total)) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    // Closed by hand because the destructor could not report an error that appears only at close;
    // release keeps it from closing the descriptor again.
    if (::close(file.release()) != 0)
        ThrowSystemError("Cannot write file", path, errno);
}

void ReplaceFileBytes(const std::string& path, const uint8_t* data, std::size_t size)
{
    // The callback reports 0 for success or the errno left by WriteAll.
    const ReplaceOutcome outcome
        = ReplaceFile(path, [&](int fd) { return WriteAll(fd, data, size) ? 0 : errno; });
    if (!outcome)
        ThrowSystemError(
            outcome.atCreation ? "Cannot create file" : "Cannot write file", path, outcome.error);
}
