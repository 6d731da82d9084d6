#pragma once

#include "capture/CaptureDriver.h"
#include "capture/V4l2Io.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A scripted V4L2 device behind the V4l2Io calls: one or more devices by
// path, each a BGR24 camera with discrete sizes, memory buffers filled by
// Produce(), a few controls, and an unplug switch. Unplug() and Replug()
// replay a webcam pulled out and plugged in again: while it is out every call
// on it fails with ENODEV (the dequeue included); plugged in again it is a new
// device, and the files opened before stay dead.
class FakeV4l2Io : public V4l2Io {
public:
    struct Device {
        std::string card = "Fake camera";
        // Where the device is plugged in (VIDIOC_QUERYCAP's bus_info).
        std::string busInfo = "usb-0000:00:14.0-1";
        bool capture = true;
        bool unplugged = false;
        bool refuseFormat = false;
        // Widths whose rows need padding to the device's 16-byte stride.
        std::vector<FrameSize> sizes { { 176, 144 }, { 330, 250 }, { 650, 490 } };
        FrameSize size {};
        std::uint32_t brightness = 128;
        // Buffers: their bytes, and whether each is queued or ready.
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<int> queued;
        std::vector<std::pair<int, std::uint32_t>> ready; // index, bytes used
        bool streaming = false;
        int openCount = 0;
        int closeCount = 0;
        // Looks at what the node is (QueryCapability), which open nothing.
        int queryCount = 0;
        // Raised by Replug(): files opened under an earlier one are dead.
        int generation = 0;
    };

    std::map<std::string, Device> devices;

    // Fills the oldest queued buffer of the device with a frame whose every
    // byte is `value` and makes it ready; false when no buffer is queued.
    bool Produce(const std::string& path, std::uint8_t value);

    // Pulls the device out.
    void Unplug(const std::string& path);
    // Plugs it in again (at `path`, or at another node with the same card and
    // bus information): a fresh device, not streaming, with no buffers.
    void Replug(const std::string& path, const std::string& newPath = {});

    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(std::size_t length, int protection, int flags, int fd, std::int64_t offset) override;
    int Munmap(void* start, std::size_t length) override;
    int WaitReadable(int fd, int timeoutMs) override;
    int QueryCapability(const std::string& path, v4l2_capability& capability) override;

private:
    struct OpenFile {
        std::string path;
        int generation = 0;
    };
    // The device of a file, or null for an unknown file; `dead` tells that
    // the device was unplugged since the file was opened.
    Device* DeviceOf(int fd, bool& dead);
    std::map<int, OpenFile> openFiles;
    int nextFd = 100;
};
