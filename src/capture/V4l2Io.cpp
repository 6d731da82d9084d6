#include "capture/V4l2Io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int RetriedIoctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// While alive, libv4l2 writes its messages into nothing instead of standard
// error. Used on the user-interface thread only, where every libv4l2 call is
// made; what was set before (LIBV4L2_LOG_FILENAME's file) comes back after.
class LibV4l2Muted {
public:
    LibV4l2Muted()
        : previous(v4l2_log_file)
        , sink(std::fopen("/dev/null", "we"))
    {
        if (sink != nullptr)
            v4l2_log_file = sink;
    }
    ~LibV4l2Muted()
    {
        if (sink == nullptr)
            return;
        v4l2_log_file = previous;
        std::fclose(sink);
    }
    LibV4l2Muted(const LibV4l2Muted&) = delete;
    LibV4l2Muted& operator=(const LibV4l2Muted&) = delete;

private:
    FILE* previous;
    FILE* sink;
};

class LibV4l2Io : public V4l2Io {
public:
    int Open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }

    int Close(int fd) override { return v4l2_close(fd); }

    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        int result;
        do {
            result = v4l2_ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result;
    }

    void* Mmap(std::size_t length, int protection, int flags, int fd, std::int64_t offset) override
    {
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }

    int Munmap(void* start, std::size_t length) override { return v4l2_munmap(start, length); }

    int WaitReadable(int fd, int timeoutMs) override
    {
        pollfd entry { fd, POLLIN, 0 };
        int result;
        do {
            result = poll(&entry, 1, timeoutMs);
        } while (result == -1 && errno == EINTR);
        if (result < 0)
            return -1;
        if (result == 0)
            return 0;
        // A device that is gone answers with an error or a hang-up; the next
        // dequeue then says why.
        return 1;
    }

    // libv4l2 says on standard error why a node it opens does not answer, and
    // so does its libv4l-mplane plugin, which it asks first: a webcam away
    // for an hour would put a line or two into the journal at every look.
    // A device node is asked plainly first, and one that does not answer is
    // no webcam now, without a word. What libv4l2 is then asked (muted) is a
    // node that answered, whose answer its plugins may change, or a file that
    // is no device node at all, which only a libv4l2 plugin can make a webcam
    // of.
    int QueryCapability(const std::string& path, v4l2_capability& capability) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat node { };
        capability = v4l2_capability {};
        if (::fstat(fd, &node) != 0
            || (S_ISCHR(node.st_mode) && RetriedIoctl(fd, VIDIOC_QUERYCAP, &capability) != 0)) {
            const int errorNumber = errno;
            ::close(fd);
            errno = errorNumber;
            return -1;
        }
        const LibV4l2Muted muted;
        // From here on libv4l2 owns the file: v4l2_close closes it.
        if (v4l2_fd_open(fd, 0) < 0) {
            const int errorNumber = errno;
            ::close(fd);
            errno = errorNumber;
            return -1;
        }
        capability = v4l2_capability {};
        const int result = Ioctl(fd, VIDIOC_QUERYCAP, &capability);
        const int errorNumber = errno;
        v4l2_close(fd);
        errno = errorNumber;
        return result;
    }
};
} // namespace

V4l2Io::~V4l2Io() = default;

int V4l2Io::QueryCapability(const std::string& path, v4l2_capability& capability)
{
    const int fd = Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    capability = v4l2_capability {};
    const int result = Ioctl(fd, VIDIOC_QUERYCAP, &capability);
    const int errorNumber = errno;
    Close(fd);
    errno = errorNumber;
    return result;
}

std::shared_ptr<V4l2Io> V4l2Io::System()
{
    return std::make_shared<LibV4l2Io>();
}
