#include "capture/V4l2Io.h"

#include <cerrno>
#include <libv4l2.h>
#include <poll.h>

namespace {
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
};
} // namespace

V4l2Io::~V4l2Io() = default;

std::shared_ptr<V4l2Io> V4l2Io::System()
{
    return std::make_shared<LibV4l2Io>();
}
