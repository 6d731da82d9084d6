#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/videodev2.h>
#include <memory>
#include <string>

// The calls through which the V4L2 driver reaches a device: open, ioctl, mmap
// and poll. The system's form goes through libv4l2, which converts the
// camera's own pixel formats (YUYV, MJPEG...) to the BGR24 we ask for; a test
// puts a scripted device in its place. Each call answers as its system call
// does: -1 (or MAP_FAILED) with errno set on failure.
class V4l2Io {
public:
    V4l2Io() = default;
    V4l2Io(const V4l2Io&) = delete;
    V4l2Io& operator=(const V4l2Io&) = delete;
    virtual ~V4l2Io();

    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(std::size_t length, int protection, int flags, int fd, std::int64_t offset) = 0;
    virtual int Munmap(void* start, std::size_t length) = 0;
    // Waits up to timeoutMs for a frame to be ready: 1 ready, 0 timed out,
    // -1 failed (the device is gone).
    virtual int WaitReadable(int fd, int timeoutMs) = 0;
    // Asks the node at path what it is (VIDIOC_QUERYCAP), opening it just for
    // that, and says nothing when it does not answer: a webcam that is away
    // is looked for every few seconds. 0, or -1 with errno set. This form
    // opens, asks and closes through the calls above.
    virtual int QueryCapability(const std::string& path, v4l2_capability& capability);

    // The system's calls, through libv4l2.
    static std::shared_ptr<V4l2Io> System();
};
