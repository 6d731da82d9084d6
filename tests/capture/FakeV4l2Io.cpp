/*
 * Plays the kernel's side of V4L2 streaming in memory: Ioctl finds the device behind a file number
 * and passes the request to a function that reads or changes its state. A buffer's index travels
 * from QueueBuffer into queued, through Produce into ready, and back to the caller through
 * DequeueBuffer. The format has to be set before buffers are requested, because their length comes
 * from the chosen size, and Mmap needs those buffers. Unplug and Replug work through a flag and a
 * generation number that DeviceOf checks for an open file.
 */
#include "FakeV4l2Io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <sys/mman.h>

namespace {
using Device = FakeV4l2Io::Device;

// Answers a request as the kernel does on failure: -1 with errno set.
int Fail(int error)
{
    errno = error;
    return -1;
}

// Rows padded to 16 bytes, to show that the driver honours the stride.
std::uint32_t PaddedRowBytes(int width)
{
    // Rounds up to a multiple of 16: width 330 takes 990 bytes and gets 992, 650 takes 1950 and
    // gets 1952, while 176 takes 528, a multiple already, and gets no padding.
    return static_cast<std::uint32_t>((width * 3 + 15) / 16 * 16);
}

int DescribeDevice(const Device& device, v4l2_capability& capability)
{
    // Clearing first and copying at most one byte less than the array keeps both texts ended by a
    // zero, however long the test's strings are.
    capability = v4l2_capability {};
    std::strncpy(reinterpret_cast<char*>(capability.card), device.card.c_str(), sizeof capability.card - 1);
    std::strncpy(
        reinterpret_cast<char*>(capability.bus_info), device.busInfo.c_str(), sizeof capability.bus_info - 1);
    // With capture off the node still streams, but metadata: only the missing video capture bit
    // tells it from a webcam.
    capability.device_caps = device.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                            : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int SetFormat(Device& device, v4l2_format& format)
{
    if (device.refuseFormat || device.streaming)
        return Fail(device.streaming ? EBUSY : EINVAL);
    // The nearest size not larger than asked, as drivers do; the smallest otherwise.
    FrameSize chosen = device.sizes.front();
    // The last size that fits in both directions wins, so the list has to run from small to large:
    // 640x480 passes over 650x490 and gets 330x250, and 100x100 keeps the first entry, 176x144.
    for (const FrameSize size : device.sizes) {
        if (size.width <= static_cast<int>(format.fmt.pix.width)
            && size.height <= static_cast<int>(format.fmt.pix.height))
            chosen = size;
    }
    device.size = chosen;
    format.fmt.pix.width = static_cast<std::uint32_t>(chosen.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(chosen.height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.bytesperline = PaddedRowBytes(chosen.width);
    format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * format.fmt.pix.height;
    return 0;
}

int RequestBuffers(Device& device, const v4l2_requestbuffers& request)
{
    const std::size_t bytes
        = static_cast<std::size_t>(PaddedRowBytes(device.size.width)) * device.size.height;
    // For 330x250 a buffer has 992 * 250 = 248000 bytes, the sizeimage SetFormat reported.
    // Pointers that Mmap gave out before must not be used after this; a count of 0 leaves no
    // buffers.
    device.buffers.assign(request.count, std::vector<std::uint8_t>(bytes));
    device.queued.clear();
    device.ready.clear();
    return 0;
}

int QueryBuffer(const Device& device, v4l2_buffer& buffer)
{
    if (buffer.index >= device.buffers.size())
        return Fail(EINVAL);
    buffer.length = static_cast<std::uint32_t>(device.buffers[buffer.index].size());
    buffer.m.offset = buffer.index; // Mmap takes the offset for the buffer's index
    return 0;
}

int QueueBuffer(Device& device, const v4l2_buffer& buffer)
{
    if (buffer.index >= device.buffers.size())
        return Fail(EINVAL);
    device.queued.push_back(static_cast<int>(buffer.index));
    return 0;
}

int DequeueBuffer(Device& device, v4l2_buffer& buffer)
{
    // Nothing here blocks: without a finished frame the caller gets EAGAIN, as on a non-blocking
    // file.
    if (device.ready.empty())
        return Fail(EAGAIN);
    buffer.index = static_cast<std::uint32_t>(device.ready.front().first);
    buffer.bytesused = device.ready.front().second;
    buffer.flags = 0;
    device.ready.erase(device.ready.begin());
    return 0;
}

int StreamOn(Device& device)
{
    device.streaming = true;
    return 0;
}

int StreamOff(Device& device)
{
    device.streaming = false;
    // Stopping takes the buffers out of both lists but keeps their memory, so they must be queued
    // again before Produce can fill one.
    device.queued.clear();
    device.ready.clear();
    return 0;
}

int EnumerateFrameSizes(const Device& device, v4l2_frmsizeenum& entry)
{
    if (entry.index >= device.sizes.size() || entry.pixel_format != V4L2_PIX_FMT_BGR24)
        return Fail(EINVAL);
    entry.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    entry.discrete.width = static_cast<std::uint32_t>(device.sizes[entry.index].width);
    entry.discrete.height = static_cast<std::uint32_t>(device.sizes[entry.index].height);
    return 0;
}

// The device's controls, in the order of their identifiers.
struct FakeControl {
    std::uint32_t id;
    v4l2_ctrl_type type;
    const char* name;
    std::int32_t maximum;
    std::int32_t defaultValue;
};
constexpr FakeControl Controls[] = {
    { V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 255, 128 },
    { V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 2, 1 },
};

int QueryControl(v4l2_queryctrl& query)
{
    // With the flag the caller asks for the first control after the given one: 0 finds the
    // brightness, the brightness finds the power line frequency, and after that EINVAL ends the
    // walk. This is why Controls must stay sorted. Without the flag the identifier has to match
    // exactly.
    const bool next = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const std::uint32_t id = query.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
    query = v4l2_queryctrl {};
    for (const FakeControl& control : Controls) {
        if (next ? id < control.id : id == control.id) {
            query.id = control.id;
            query.type = control.type;
            std::strcpy(reinterpret_cast<char*>(query.name), control.name);
            query.minimum = 0;
            query.maximum = control.maximum;
            query.step = 1;
            query.default_value = control.defaultValue;
            return 0;
        }
    }
    return Fail(EINVAL);
}

int QueryMenu(v4l2_querymenu& menu)
{
    static const char* const names[] = { "Disabled", "50 Hz", "60 Hz" };
    if (menu.id != V4L2_CID_POWER_LINE_FREQUENCY || menu.index > 2)
        return Fail(EINVAL);
    std::strcpy(reinterpret_cast<char*>(menu.name), names[menu.index]);
    return 0;
}

int GetControl(const Device& device, v4l2_control& control)
{
    // Anything but the brightness reads as 1, which for the power line frequency is its default,
    // "50 Hz".
    control.value = control.id == V4L2_CID_BRIGHTNESS ? static_cast<std::int32_t>(device.brightness) : 1;
    return 0;
}

int SetControl(Device& device, const v4l2_control& control)
{
    // Only the brightness can be set, within the range QueryControl reports; a refused value
    // leaves the device as it was.
    if (control.id != V4L2_CID_BRIGHTNESS || control.value < 0 || control.value > 255)
        return Fail(ERANGE);
    device.brightness = static_cast<std::uint32_t>(control.value);
    return 0;
}
} // namespace

// Leaves `dead` alone for an unknown file, so callers set it to false first. The pointer survives
// the adding of devices, because a std::map does not move its elements.
FakeV4l2Io::Device* FakeV4l2Io::DeviceOf(int fd, bool& dead)
{
    const auto file = openFiles.find(fd);
    if (file == openFiles.end())
        return nullptr;
    Device& device = devices.at(file->second.path);
    // The generation catches a device plugged in again: a file opened at generation 0 stays dead
    // once Replug has raised it to 1, although unplugged is false again.
    dead = device.unplugged || device.generation != file->second.generation;
    return &device;
}

int FakeV4l2Io::Open(const std::string& path, int)
{
    const auto found = devices.find(path);
    if (found == devices.end()) {
        errno = ENOENT;
        return -1;
    }
    if (found->second.unplugged) {
        errno = ENODEV;
        return -1;
    }
    ++found->second.openCount;
    openFiles[nextFd] = { path, found->second.generation };
    return nextFd++;
}

int FakeV4l2Io::QueryCapability(const std::string& path, v4l2_capability& capability)
{
    const auto found = devices.find(path);
    if (found == devices.end())
        return Fail(ENOENT);
    if (found->second.unplugged)
        return Fail(ENODEV);
    // Counted apart from openCount, so a test can tell a look from an opening.
    ++found->second.queryCount;
    return DescribeDevice(found->second, capability);
}

int FakeV4l2Io::Close(int fd)
{
    bool dead = false;
    Device* device = DeviceOf(fd, dead);
    if (device == nullptr) {
        errno = EBADF;
        return -1;
    }
    // `dead` is not looked at: a file whose device was pulled out can still be closed, and counts.
    ++device->closeCount;
    openFiles.erase(fd);
    return 0;
}

int FakeV4l2Io::Ioctl(int fd, unsigned long request, void* argument)
{
    bool dead = false;
    Device* device = DeviceOf(fd, dead);
    if (device == nullptr)
        return Fail(EBADF);
    // Stands before the switch so that no request, not even VIDIOC_STREAMOFF, reaches a device
    // that is gone.
    if (dead)
        return Fail(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP:
        return DescribeDevice(*device, *static_cast<v4l2_capability*>(argument));
    case VIDIOC_S_FMT:
        return SetFormat(*device, *static_cast<v4l2_format*>(argument));
    case VIDIOC_REQBUFS:
        return RequestBuffers(*device, *static_cast<v4l2_requestbuffers*>(argument));
    case VIDIOC_QUERYBUF:
        return QueryBuffer(*device, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_QBUF:
        return QueueBuffer(*device, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_DQBUF:
        return DequeueBuffer(*device, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_STREAMON:
        return StreamOn(*device);
    case VIDIOC_STREAMOFF:
        return StreamOff(*device);
    case VIDIOC_ENUM_FRAMESIZES:
        return EnumerateFrameSizes(*device, *static_cast<v4l2_frmsizeenum*>(argument));
    case VIDIOC_QUERYCTRL:
        return QueryControl(*static_cast<v4l2_queryctrl*>(argument));
    case VIDIOC_QUERYMENU:
        return QueryMenu(*static_cast<v4l2_querymenu*>(argument));
    case VIDIOC_G_CTRL:
        return GetControl(*device, *static_cast<v4l2_control*>(argument));
    case VIDIOC_S_CTRL:
        return SetControl(*device, *static_cast<v4l2_control*>(argument));
    default:
        return Fail(ENOTTY);
    }
}

void* FakeV4l2Io::Mmap(std::size_t length, int, int, int fd, std::int64_t offset)
{
    bool dead = false;
    Device* device = DeviceOf(fd, dead);
    // The offset is the index QueryBuffer gave out, not a position in bytes, and the length must
    // equal the buffer's exactly.
    if (device == nullptr || dead || offset < 0 || static_cast<std::size_t>(offset) >= device->buffers.size()
        || device->buffers[static_cast<std::size_t>(offset)].size() != length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return device->buffers[static_cast<std::size_t>(offset)].data();
}

int FakeV4l2Io::Munmap(void*, std::size_t)
{
    return 0;
}

int FakeV4l2Io::WaitReadable(int fd, int)
{
    bool dead = false;
    Device* device = DeviceOf(fd, dead);
    if (device == nullptr || dead)
        return -1;
    // The timeout is ignored and 0 comes back at once, so a test has to call Produce before the
    // driver waits.
    return device->ready.empty() ? 0 : 1;
}

bool FakeV4l2Io::Produce(const std::string& path, std::uint8_t value)
{
    Device& device = devices.at(path);
    if (!device.streaming || device.queued.empty())
        return false;
    const int index = device.queued.front();
    device.queued.erase(device.queued.begin());
    std::vector<std::uint8_t>& bytes = device.buffers[static_cast<std::size_t>(index)];
    // The picture's bytes are `value`; the padding at the end of each row is
    // something else, so a reader that ignores the stride is caught.
    const std::size_t stride = bytes.size() / static_cast<std::size_t>(device.size.height);
    // At 330x250 the stride is 248000 / 250 = 992 and the picture takes 990, which leaves 2 bytes
    // of 0xEE in each row.
    const std::size_t rowBytes = static_cast<std::size_t>(device.size.width) * 3;
    for (std::size_t offset = 0; offset < bytes.size(); offset += stride) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), rowBytes, value);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + rowBytes), stride - rowBytes, 0xEE);
    }
    device.ready.emplace_back(index, static_cast<std::uint32_t>(bytes.size()));
    return true;
}

void FakeV4l2Io::Unplug(const std::string& path)
{
    devices.at(path).unplugged = true;
}

void FakeV4l2Io::Replug(const std::string& path, const std::string& newPath)
{
    Device& gone = devices.at(path);
    const std::string at = newPath.empty() ? path : newPath;
    Device& fresh = devices[at];
    // What identifies the camera comes along; the rest starts anew.
    const std::string card = gone.card;
    // Copied before anything is written, since `gone` and `fresh` are the same device when it
    // returns at its own path.
    const std::string busInfo = gone.busInfo;
    const std::vector<FrameSize> sizes = gone.sizes;
    // One above both, so files opened earlier at either path are dead: 0 and 2 give 3.
    const int generation = std::max(gone.generation, fresh.generation) + 1;
    if (at != path)
        gone.unplugged = true;
    fresh.card = card;
    fresh.busInfo = busInfo;
    fresh.sizes = sizes;
    fresh.capture = true;
    fresh.unplugged = false;
    fresh.refuseFormat = false;
    fresh.size = {};
    fresh.buffers.clear();
    fresh.queued.clear();
    fresh.ready.clear();
    fresh.streaming = false;
    fresh.generation = generation;
}
