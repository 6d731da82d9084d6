#include "imaging/FileBytes.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
[[noreturn]] void ThrowSystemError(const char* what, const std::string& path, int error)
{
    throw Exception(std::string(what) + " \"" + path + "\": " + std::strerror(error) + ".");
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int fd_)
        : fd(fd_)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        ThrowSystemError("Cannot open file", path, errno);
    struct stat info { };
    if (::fstat(file.fd, &info) != 0)
        ThrowSystemError("Cannot read file", path, errno);
    if (!S_ISREG(info.st_mode))
        ThrowSystemError("Cannot read file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

    std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read file", path, errno);
        }
        if (n == 0) // the file shrank while we read it
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void WriteFileBytes(const std::string& path, const uint8_t* data, std::size_t size)
{
    // The file is overwritten in place and then cut to its new length rather
    // than opened with O_TRUNC: ext4 flushes a file truncated to zero to disk at
    // close, and the next write of the same file, a tenth of a second later in
    // a motion run, would then wait for that disk write.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (file.fd < 0)
        ThrowSystemError("Cannot create file", path, errno);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file.fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot write file", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        ThrowSystemError("Cannot write file", path, errno);
}
