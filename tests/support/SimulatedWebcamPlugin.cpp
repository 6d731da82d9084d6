// A libv4l2 plugin that answers, below libv4l2 and libv4lconvert, for the
// simulated webcams of the tests: a UVC webcam offering YUYV and Motion JPEG
// modes, streaming into memory-mapped buffers, with a brightness control, that
// can be pulled out and plugged in again (SimulatedWebcamNode.h).
//
// libv4l2 loads every plugin of its plugin folder at each open and hands the
// file to the first whose init claims it; this one claims a regular file that
// starts with the simulated webcam's magic and nothing else, so that any other
// device goes on as before. libv4l2 maps the buffers itself with mmap on the
// file, which works on a regular file: a frame is written into the file where
// the buffer lies, and libv4l2 reads it from its mapping to convert it.
//
// Frames come at the mode's rate, produced when the application dequeues: as
// many as came due since the last one, into the buffers queued (a frame that
// finds no buffer queued is lost, as with a real webcam), the first one when
// the stream has been on for the node's first-frame delay. poll() cannot be answered by a plugin: on a
// regular file it always says ready.
//
// No state outlives a file: libv4l2 unloads the plugin when its last file
// closes. Everything the device shares between files and processes is in the
// node's header.

#include "SimulatedWebcamNode.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using namespace SimulatedWebcamNode;

constexpr std::int64_t NanosecondsPerSecond = 1000000000;

std::int64_t NowNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t { now.tv_sec } * NanosecondsPerSecond + now.tv_nsec;
}

std::size_t PageRounded(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void CopyText(std::uint8_t* target, std::size_t size, const char* text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text, strnlen(text, size - 1));
}

struct Buffer {
    bool queued = false;
    bool done = false;
    bool error = false;
    std::uint32_t bytesUsed = 0;
    std::uint32_t sequence = 0;
    std::int64_t timestampNs = 0;
};

// One open file of a simulated webcam.
struct OpenNode {
    int fd = -1;
    std::uint32_t generation = 0;
    unsigned mode = 0; // index into the header's modes
    unsigned bufferCount = 0;
    Buffer buffers[MaxBuffers];
    // Buffers holding a frame, oldest first.
    unsigned doneOrder[MaxBuffers] = {};
    unsigned doneCount = 0;
    bool streaming = false;
    std::int64_t nextFrameNs = 0;
    std::uint32_t sequence = 0;
};

bool ReadHeader(int fd, NodeHeader& header)
{
    return pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)
        && std::memcmp(header.magic, Magic, sizeof Magic) == 0 && header.headerSize == sizeof header
        && header.modeCount > 0
        && header.modeCount <= MaxModes;
}

int Fail(int errorNumber)
{
    errno = errorNumber;
    return -1;
}

std::size_t BufferStride(const Mode& mode)
{
    return PageRounded(FrameBytes(mode));
}

std::uint32_t BufferOffset(const Mode& mode, unsigned index)
{
    return static_cast<std::uint32_t>(HeaderBytes + index * BufferStride(mode));
}

void FillFormat(const Mode& mode, v4l2_pix_format& pix)
{
    pix = v4l2_pix_format {};
    pix.width = mode.width;
    pix.height = mode.height;
    pix.pixelformat = mode.pixelFormat;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = mode.pixelFormat == V4L2_PIX_FMT_YUYV ? mode.width * 2 : 0;
    pix.sizeimage = static_cast<std::uint32_t>(FrameBytes(mode));
    pix.colorspace = V4L2_COLORSPACE_SRGB;
}

// The mode a driver picks for a format asked: that pixel format (else the
// first mode's) at the size nearest the one asked.
unsigned NearestMode(const NodeHeader& header, const v4l2_pix_format& asked)
{
    std::uint32_t pixelFormat = header.modes[0].pixelFormat;
    for (unsigned i = 0; i < header.modeCount; ++i) {
        if (header.modes[i].pixelFormat == asked.pixelformat)
            pixelFormat = asked.pixelformat;
    }
    unsigned best = 0;
    std::int64_t bestDistance = -1;
    for (unsigned i = 0; i < header.modeCount; ++i) {
        const Mode& mode = header.modes[i];
        if (mode.pixelFormat != pixelFormat)
            continue;
        const std::int64_t dx = std::int64_t { mode.width } - asked.width;
        const std::int64_t dy = std::int64_t { mode.height } - asked.height;
        const std::int64_t distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Writes the scene of the mode into buffer `index` of the node file.
void FillBuffer(OpenNode& node, const NodeHeader& header, unsigned index)
{
    const Mode& mode = header.modes[node.mode];
    Buffer& buffer = node.buffers[index];
    buffer.error = true;
    buffer.bytesUsed = 0;
    const int scene = open(SceneFileName(header.scenePrefix, mode).c_str(), O_RDONLY | O_CLOEXEC);
    if (scene < 0)
        return;
    struct stat info { };
    std::vector<std::uint8_t> bytes;
    if (fstat(scene, &info) == 0 && info.st_size > 0
        && static_cast<std::size_t>(info.st_size) <= FrameBytes(mode)) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        if (pread(scene, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    close(scene);
    if (bytes.empty())
        return;
    if (mode.pixelFormat == V4L2_PIX_FMT_YUYV) {
        if (bytes.size() != FrameBytes(mode))
            return;
        if (header.brightness != 0) {
            for (std::size_t i = 0; i < bytes.size(); i += 2)
                bytes[i] = static_cast<std::uint8_t>(std::clamp(bytes[i] + header.brightness, 0, 255));
        }
    }
    if (pwrite(node.fd, bytes.data(), bytes.size(), BufferOffset(mode, index))
        != static_cast<ssize_t>(bytes.size()))
        return;
    buffer.error = false;
    buffer.bytesUsed = static_cast<std::uint32_t>(bytes.size());
}

// The frames that came due since the last one, each into the oldest queued
// buffer; a frame without a queued buffer is lost.
void Produce(OpenNode& node, const NodeHeader& header)
{
    const std::int64_t interval
        = NanosecondsPerSecond / std::max(1u, header.modes[node.mode].framesPerSecond);
    const std::int64_t now = NowNs();
    while (node.nextFrameNs <= now) {
        const std::int64_t frameTime = node.nextFrameNs;
        node.nextFrameNs += interval;
        const std::uint32_t sequence = node.sequence++;
        unsigned index = node.bufferCount;
        for (unsigned i = 0; i < node.bufferCount; ++i) {
            if (node.buffers[i].queued) {
                index = i;
                break;
            }
        }
        if (index == node.bufferCount)
            continue;
        Buffer& buffer = node.buffers[index];
        FillBuffer(node, header, index);
        buffer.queued = false;
        buffer.done = true;
        buffer.sequence = sequence;
        buffer.timestampNs = frameTime;
        node.doneOrder[node.doneCount++] = index;
    }
}

void DescribeBuffer(const OpenNode& node, const NodeHeader& header, unsigned index, v4l2_buffer& out)
{
    const Mode& mode = header.modes[node.mode];
    const Buffer& buffer = node.buffers[index];
    out.index = index;
    out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out.memory = V4L2_MEMORY_MMAP;
    out.length = static_cast<std::uint32_t>(FrameBytes(mode));
    out.m.offset = BufferOffset(mode, index);
    out.bytesused = buffer.done ? buffer.bytesUsed : 0;
    out.field = V4L2_FIELD_NONE;
    out.sequence = buffer.sequence;
    out.timestamp.tv_sec = buffer.timestampNs / NanosecondsPerSecond;
    out.timestamp.tv_usec = buffer.timestampNs % NanosecondsPerSecond / 1000;
    out.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    if (buffer.queued)
        out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (buffer.done)
        out.flags |= V4L2_BUF_FLAG_DONE;
    if (buffer.done && buffer.error)
        out.flags |= V4L2_BUF_FLAG_ERROR;
}

void DescribeBrightness(v4l2_queryctrl& query)
{
    query = v4l2_queryctrl {};
    query.id = V4L2_CID_BRIGHTNESS;
    query.type = V4L2_CTRL_TYPE_INTEGER;
    CopyText(query.name, sizeof query.name, "Brightness");
    query.minimum = BrightnessMinimum;
    query.maximum = BrightnessMaximum;
    query.step = 1;
    query.default_value = BrightnessDefault;
}

int RequestBuffers(OpenNode& node, const NodeHeader& header, v4l2_requestbuffers& request)
{
    if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP)
        return Fail(EINVAL);
    if (node.streaming)
        return Fail(EBUSY);
    const unsigned count = std::min<unsigned>(request.count, MaxBuffers);
    const Mode& mode = header.modes[node.mode];
    if (count > 0) {
        // Room in the file for the buffers; it never shrinks, so that no
        // mapping made earlier reaches past its end.
        const off_t needed = static_cast<off_t>(BufferOffset(mode, count));
        struct stat info { };
        if (fstat(node.fd, &info) != 0)
            return -1;
        if (info.st_size < needed && ftruncate(node.fd, needed) != 0)
            return -1;
    }
    node.bufferCount = count;
    for (Buffer& buffer : node.buffers)
        buffer = Buffer {};
    node.doneCount = 0;
    request.count = count;
    request.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    return 0;
}

int Dequeue(OpenNode& node, const NodeHeader& header, v4l2_buffer& out)
{
    if (out.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || out.memory != V4L2_MEMORY_MMAP || !node.streaming)
        return Fail(EINVAL);
    Produce(node, header);
    if (node.doneCount == 0) {
        if ((fcntl(node.fd, F_GETFL) & O_NONBLOCK) != 0)
            return Fail(EAGAIN);
        bool anyQueued = false;
        for (unsigned i = 0; i < node.bufferCount; ++i)
            anyQueued = anyQueued || node.buffers[i].queued;
        if (!anyQueued)
            return Fail(EINVAL);
        const std::int64_t wait = std::max<std::int64_t>(0, node.nextFrameNs - NowNs());
        const timespec pause { static_cast<time_t>(wait / NanosecondsPerSecond),
            static_cast<long>(wait % NanosecondsPerSecond) };
        nanosleep(&pause, nullptr);
        Produce(node, header);
        if (node.doneCount == 0)
            return Fail(EAGAIN);
    }
    const unsigned index = node.doneOrder[0];
    std::memmove(node.doneOrder, node.doneOrder + 1, (node.doneCount - 1) * sizeof node.doneOrder[0]);
    --node.doneCount;
    DescribeBuffer(node, header, index, out);
    node.buffers[index].done = false;
    const std::uint32_t dequeued = header.dequeued + 1;
    if (pwrite(node.fd, &dequeued, sizeof dequeued, offsetof(NodeHeader, dequeued)) != sizeof dequeued)
        return -1;
    return 0;
}

int Control(OpenNode& node, unsigned long request, void* argument)
{
    NodeHeader header;
    if (!ReadHeader(node.fd, header) || header.plugged == 0 || header.generation != node.generation)
        return Fail(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& capability = *static_cast<v4l2_capability*>(argument);
        capability = v4l2_capability {};
        CopyText(capability.driver, sizeof capability.driver, "uvcvideo");
        CopyText(capability.card, sizeof capability.card, header.card);
        CopyText(capability.bus_info, sizeof capability.bus_info, header.busInfo);
        capability.version = (6u << 16) | (1u << 8);
        capability.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& description = *static_cast<v4l2_fmtdesc*>(argument);
        if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        // The distinct pixel formats, in the order of the modes.
        std::uint32_t formats[MaxModes];
        unsigned formatCount = 0;
        for (unsigned i = 0; i < header.modeCount; ++i) {
            if (std::find(formats, formats + formatCount, header.modes[i].pixelFormat)
                == formats + formatCount)
                formats[formatCount++] = header.modes[i].pixelFormat;
        }
        if (description.index >= formatCount)
            return Fail(EINVAL);
        const std::uint32_t index = description.index;
        description = v4l2_fmtdesc {};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        description.pixelformat = formats[index];
        const bool jpeg = formats[index] == V4L2_PIX_FMT_MJPEG;
        description.flags = jpeg ? V4L2_FMT_FLAG_COMPRESSED : 0;
        CopyText(
            description.description, sizeof description.description, jpeg ? "Motion-JPEG" : "YUYV 4:2:2");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
        std::uint32_t seen = 0;
        for (unsigned i = 0; i < header.modeCount; ++i) {
            if (header.modes[i].pixelFormat != size.pixel_format)
                continue;
            if (seen++ == size.index) {
                size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size.discrete.width = header.modes[i].width;
                size.discrete.height = header.modes[i].height;
                return 0;
            }
        }
        return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
        for (unsigned i = 0; i < header.modeCount && interval.index == 0; ++i) {
            const Mode& mode = header.modes[i];
            if (mode.pixelFormat == interval.pixel_format && mode.width == interval.width
                && mode.height == interval.height) {
                interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
                interval.discrete = { 1, mode.framesPerSecond };
                return 0;
            }
        }
        return Fail(EINVAL);
    }
    case VIDIOC_G_FMT:
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        unsigned mode = node.mode;
        if (request != VIDIOC_G_FMT)
            mode = NearestMode(header, format.fmt.pix);
        if (request == VIDIOC_S_FMT) {
            if (node.bufferCount > 0 && mode != node.mode)
                return Fail(EBUSY);
            node.mode = mode;
        }
        FillFormat(header.modes[mode], format.fmt.pix);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& parameters = *static_cast<v4l2_streamparm*>(argument);
        if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        parameters.parm.capture = v4l2_captureparm {};
        parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters.parm.capture.timeperframe = { 1, header.modes[node.mode].framesPerSecond };
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto& input = *static_cast<v4l2_input*>(argument);
        if (input.index != 0)
            return Fail(EINVAL);
        input = v4l2_input {};
        CopyText(input.name, sizeof input.name, "Camera 1");
        input.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(argument) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(argument) == 0 ? 0 : Fail(EINVAL);
    case VIDIOC_REQBUFS:
        return RequestBuffers(node, header, *static_cast<v4l2_requestbuffers*>(argument));
    case VIDIOC_QUERYBUF: {
        auto& buffer = *static_cast<v4l2_buffer*>(argument);
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.index >= node.bufferCount)
            return Fail(EINVAL);
        DescribeBuffer(node, header, buffer.index, buffer);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto& buffer = *static_cast<v4l2_buffer*>(argument);
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP
            || buffer.index >= node.bufferCount || node.buffers[buffer.index].queued
            || node.buffers[buffer.index].done)
            return Fail(EINVAL);
        node.buffers[buffer.index].queued = true;
        DescribeBuffer(node, header, buffer.index, buffer);
        return 0;
    }
    case VIDIOC_DQBUF:
        return Dequeue(node, header, *static_cast<v4l2_buffer*>(argument));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<const int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        if (request == VIDIOC_STREAMOFF) {
            node.streaming = false;
            for (unsigned i = 0; i < node.bufferCount; ++i)
                node.buffers[i].queued = node.buffers[i].done = false;
            node.doneCount = 0;
            return 0;
        }
        if (node.bufferCount == 0)
            return Fail(EINVAL);
        if (!node.streaming) {
            node.streaming = true;
            node.nextFrameNs = NowNs() + std::int64_t { header.firstFrameDelayMs } * 1000000;
            const std::uint32_t streamed = node.mode + 1;
            if (pwrite(node.fd, &streamed, sizeof streamed, offsetof(NodeHeader, streamedMode))
                != sizeof streamed)
                return -1;
        }
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto& query = *static_cast<v4l2_queryctrl*>(argument);
        const std::uint32_t id = query.id & ~static_cast<std::uint32_t>(V4L2_CTRL_FLAG_NEXT_CTRL);
        const bool next = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
        if ((next && id < V4L2_CID_BRIGHTNESS) || (!next && id == V4L2_CID_BRIGHTNESS)) {
            DescribeBrightness(query);
            return 0;
        }
        return Fail(EINVAL);
    }
    case VIDIOC_G_CTRL: {
        auto& control = *static_cast<v4l2_control*>(argument);
        if (control.id != V4L2_CID_BRIGHTNESS)
            return Fail(EINVAL);
        control.value = header.brightness;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto& control = *static_cast<v4l2_control*>(argument);
        if (control.id != V4L2_CID_BRIGHTNESS)
            return Fail(EINVAL);
        if (control.value < BrightnessMinimum || control.value > BrightnessMaximum)
            return Fail(ERANGE);
        const std::int32_t value = control.value;
        if (pwrite(node.fd, &value, sizeof value, offsetof(NodeHeader, brightness)) != sizeof value)
            return -1;
        return 0;
    }
    default:
        return Fail(ENOTTY);
    }
}

void* Init(int fd)
{
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    NodeHeader header;
    if (!ReadHeader(fd, header))
        return nullptr;
    const std::uint32_t opened = header.opened + 1;
    if (pwrite(fd, &opened, sizeof opened, offsetof(NodeHeader, opened)) != sizeof opened) {
        // A file opened read-only is not counted.
    }
    auto* node = new OpenNode;
    node->fd = fd;
    // A file opened while the webcam is out stays dead when it comes back.
    node->generation = header.generation;
    return node;
}

void Close(void* priv)
{
    delete static_cast<OpenNode*>(priv);
}

int Ioctl(void* priv, int fd, unsigned long request, void* argument)
{
    auto* node = static_cast<OpenNode*>(priv);
    node->fd = fd;
    // libv4l2 passes the request as an unsigned int widened to long.
    return Control(*node, static_cast<unsigned int>(request), argument);
}

ssize_t Read(void* priv, int fd, void*, std::size_t)
{
    NodeHeader header;
    const auto* node = static_cast<const OpenNode*>(priv);
    if (!ReadHeader(fd, header) || header.plugged == 0 || header.generation != node->generation)
        return Fail(ENODEV);
    return Fail(EINVAL); // a UVC webcam offers no read(): streaming only
}

ssize_t Write(void* priv, int fd, const void*, std::size_t)
{
    return Read(priv, fd, nullptr, 0);
}
} // namespace

extern "C" {
// The name libv4l2 looks the plugin's calls up by.
extern __attribute__((visibility("default"))) const libv4l_dev_ops libv4l2_plugin;
const libv4l_dev_ops libv4l2_plugin = {
    .init = Init,
    .close = Close,
    .ioctl = Ioctl,
    .read = Read,
    .write = Write,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};
}
