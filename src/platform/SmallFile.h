#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The one way the program reads a small file whole (a key, the outbox, a picture): the
// file is opened and its size checked against a bound before anything is allocated for
// it, so that a huge or endless file costs nothing; then one buffer of that size is read.
// Only a regular file is read (a FIFO or a device is refused without waiting for a
// writer).

// The largest size a file may have: a number, or what a file's own first bytes justify,
// judged from its descriptor (pread, so that the read of the whole starts at 0) and its
// size. A judge may throw; the exception goes out of ReadSmallFile.
class FileSizeBound {
public:
    using Judge = std::function<std::uint64_t(int fd, std::uint64_t fileSize)>;
    // Not explicit: a caller writes the size or the judge where the bound goes.
    FileSizeBound(std::uint64_t maxBytes);
    FileSizeBound(Judge judge);
    std::uint64_t For(int fd, std::uint64_t fileSize) const;

private:
    std::uint64_t maxBytes = 0;
    Judge judge;
};

// How a read went: the step that failed, if one did, and the system's error for it.
struct SmallFileOutcome {
    enum class Failure {
        None,
        Open, // open(2): error is its errno
        NotRegular, // a folder (EISDIR) or another kind of file (EINVAL)
        TooLarge, // larger than the bound (EFBIG): size and limit say by how much
        Read, // fstat(2) or read(2): error is its errno
    };
    Failure failure = Failure::None;
    int error = 0;
    std::uint64_t size = 0; // the file's size when it was opened
    std::uint64_t limit = 0; // the bound for it, once it was asked
    explicit operator bool() const { return failure == Failure::None; }
};

// Reads the whole file at path into `into` (its earlier content replaced), unless it is
// larger than the bound: then nothing is allocated and `into` is left as it was. A file
// that grows while it is read is read up to the size it had when opened; one that shrinks,
// up to its new end. On a failed read `into` holds what came before it.
SmallFileOutcome ReadSmallFile(const std::string& path, const FileSizeBound& bound, std::string& into);
SmallFileOutcome ReadSmallFile(
    const std::string& path, const FileSizeBound& bound, std::vector<std::uint8_t>& into);
