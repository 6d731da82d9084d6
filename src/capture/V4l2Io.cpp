#include "capture/V4l2Io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4l2.h>
#include <libv4lconvert.h>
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

// libv4lconvert over a device opened through libv4l2: what it asks the device
// goes through libv4l2, and so through the plugin that may answer for it.
class LibV4lConverter : public V4l2Converter {
public:
    explicit LibV4lConverter(v4lconvert_data* data)
        : data(data)
    {
    }
    ~LibV4lConverter() override { v4lconvert_destroy(data); }

    int TryFormat(v4l2_format& target, v4l2_format& source) override
    {
        return v4lconvert_try_format(data, &target, &source);
    }
    int EnumFrameSizes(v4l2_frmsizeenum& entry) override { return v4lconvert_enum_framesizes(data, &entry); }
    int Convert(const v4l2_format& source, const v4l2_format& target, const std::uint8_t* frame,
        std::size_t size, std::uint8_t* rows, std::size_t capacity) override
    {
        // libv4lconvert only reads the frame, whatever its prototype says.
        return v4lconvert_convert(data, &source, &target, const_cast<std::uint8_t*>(frame),
            static_cast<int>(size), rows, static_cast<int>(capacity));
    }

private:
    v4lconvert_data* data;
};

int ThroughLibV4l2(void*, int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

ssize_t ReadThroughLibV4l2(void*, int fd, void* buffer, std::size_t size)
{
    return v4l2_read(fd, buffer, size);
}

ssize_t WriteThroughLibV4l2(void*, int fd, const void* buffer, std::size_t size)
{
    return v4l2_write(fd, buffer, size);
}

void NothingToClose(void*) { }

const libv4l_dev_ops ThroughLibV4l2Ops = { .init = nullptr,
    .close = NothingToClose,
    .ioctl = ThroughLibV4l2,
    .read = ReadThroughLibV4l2,
    .write = WriteThroughLibV4l2,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr };

class LibV4l2Io : public V4l2Io {
public:
    // libv4l2 without its conversion: it would convert each frame dequeued,
    // where the driver wants the newest alone (Converter).
    int Open(const std::string& path, int flags) override
    {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (v4l2_fd_open(fd, V4L2_DISABLE_CONVERSION) < 0) {
            const int errorNumber = errno;
            ::close(fd);
            errno = errorNumber;
            return -1;
        }
        return fd;
    }

    std::unique_ptr<V4l2Converter> Converter(int fd) override
    {
        v4lconvert_data* data = v4lconvert_create_with_dev_ops(fd, nullptr, &ThroughLibV4l2Ops);
        if (data == nullptr)
            return nullptr;
        return std::make_unique<LibV4lConverter>(data);
    }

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

V4l2Converter::~V4l2Converter() = default;

V4l2Io::~V4l2Io() = default;

std::unique_ptr<V4l2Converter> V4l2Io::Converter(int)
{
    return nullptr;
}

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
