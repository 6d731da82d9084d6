#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/videodev2.h>
#include <memory>
#include <string>

// Turns a device's frames, in the device's own pixel format (YUYV, MJPEG...),
// into BGR24 rows. The system's form is libv4lconvert's. It converts only the
// frames it is handed: the driver hands it the newest frame of a read alone,
// not each frame the device queued since the last read.
class V4l2Converter {
public:
    V4l2Converter() = default;
    V4l2Converter(const V4l2Converter&) = delete;
    V4l2Converter& operator=(const V4l2Converter&) = delete;
    virtual ~V4l2Converter();

    // The device's format that gives BGR24 frames of `target`'s size, or the
    // nearest: fills `source` (to set on the device) and corrects `target`
    // (what will come out). 0, or -1 with errno set.
    virtual int TryFormat(v4l2_format& target, v4l2_format& source) = 0;
    // The frame sizes BGR24 frames come in, as VIDIOC_ENUM_FRAMESIZES answers.
    virtual int EnumFrameSizes(v4l2_frmsizeenum& entry) = 0;
    // Converts one frame of `size` bytes in the `source` format into the
    // `target` format's rows at `rows` (`capacity` bytes): the bytes written,
    // or -1 (a damaged or cut frame).
    virtual int Convert(const v4l2_format& source, const v4l2_format& target, const std::uint8_t* frame,
        std::size_t size, std::uint8_t* rows, std::size_t capacity)
        = 0;
};

// The calls through which the V4L2 driver reaches a device: open, ioctl, mmap
// and poll, and the converter of its frames. The system's form goes through
// libv4l2, with libv4l2's own conversion off (it would convert every frame
// dequeued) and libv4lconvert converting the frames the driver keeps; a test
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
    // How the frames of the device open as fd become BGR24; null for a
    // device that gives BGR24 itself, which this form says of every device.
    virtual std::unique_ptr<V4l2Converter> Converter(int fd);

    // The system's calls, through libv4l2.
    static std::shared_ptr<V4l2Io> System();
};
