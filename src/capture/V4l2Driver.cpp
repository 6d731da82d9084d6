/*
 * Streams frames from a V4L2 device into memory-mapped buffers and hands the newest one to the
 * caller as 24-bit BGR. Open checks the node and calls Start, which fixes the format, maps and
 * queues the buffers and turns streaming on; Stop undoes this in reverse and also serves a change
 * of size. ReadFrame and KeepUp both take their buffer from DequeueNewest and must queue it again
 * once its bytes are copied or converted. Through a converter, a frame set aside by KeepUp waits
 * in `kept` until a read uses it or a newer frame replaces it. The first lasting error sets
 * `failed`, which this object never clears: going on takes the new driver that Reopener gives.
 */
#include "capture/V4l2Driver.h"

#include "capture/V4l2Nodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/videodev2.h>
#include <sys/mman.h>

namespace {
// What is asked for, not what is granted: the device may change the count, so the code after the
// request goes by the count it answers.
constexpr unsigned BufferCount = 4;
// Input/output errors a device may report now and then (a lost frame); after
// this many in a row it counts as gone.
constexpr int TransientErrorLimit = 30;

std::string SystemText(int errorNumber)
{
    return std::strerror(errorNumber);
}

// V4L2 texts sit in fixed arrays. The length is bounded by the array's size, so a text that fills
// it without a final zero is not read past its end.
std::string CString(const std::uint8_t* text, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(text);
    return std::string(begin, strnlen(begin, size));
}

// The sizes offered from a device that gives a range instead of a list.
constexpr FrameSize CommonSizes[] = { { 160, 120 }, { 320, 240 }, { 352, 288 }, { 640, 480 }, { 800, 600 },
    { 1024, 768 }, { 1280, 720 }, { 1280, 960 }, { 1920, 1080 } };
} // namespace

V4l2Driver::V4l2Driver(
    std::shared_ptr<V4l2Io> io, int fd, std::string path, std::string name, std::string busInfo)
    : io(std::move(io))
    , fd(fd)
    , path(std::move(path))
    , name(std::move(name))
    , busInfo(std::move(busInfo))
{
}

std::unique_ptr<V4l2Driver> V4l2Driver::Open(
    std::shared_ptr<V4l2Io> io, const std::string& path, std::string& error, FrameSize size)
{
    // Asked quietly first: libv4l2 prints why a node does not answer, and a
    // webcam that is away is looked for again and again.
    v4l2_capability quiet {};
    // This opens and closes the node on its own; the driver's own descriptor is opened below only
    // when the node answered.
    if (io->QueryCapability(path, quiet) != 0) {
        error = path + " : " + SystemText(errno);
        return nullptr;
    }
    // Without O_NONBLOCK, a dequeue with no frame ready would block. DequeueNewest counts on
    // EAGAIN instead, both to end its loop and to keep to the caller's wait.
    const int fd = io->Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        error = path + " : " + SystemText(errno);
        return nullptr;
    }
    v4l2_capability capability {};
    if (io->Ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0) {
        error = path + " : " + SystemText(errno);
        io->Close(fd);
        return nullptr;
    }
    const std::uint32_t caps = NodeCapabilities(capability);
    // Both are needed: capture to deliver pictures, streaming for the mapped buffers, as there is
    // no path here that uses read().
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
        error = path + " n'est pas une caméra";
        io->Close(fd);
        return nullptr;
    }
    // From here the driver owns fd, so a failing Start needs no Close: destroying the driver does
    // it. The returns above had to close it by hand.
    std::unique_ptr<V4l2Driver> driver(
        new V4l2Driver(io, fd, path, CString(capability.card, sizeof capability.card),
            CString(capability.bus_info, sizeof capability.bus_info)));
    // Must be set before Start, which chooses between the device's own format and BGR24 by whether
    // a converter is there.
    driver->converter = io->Converter(fd);
    if (!driver->Start(size, error))
        return nullptr;
    return driver;
}

V4l2Driver::~V4l2Driver()
{
    Stop();
    if (fd >= 0)
        io->Close(fd);
}

// Expects a stopped driver with no buffers. Errors before the buffers are granted just return;
// later ones call Stop, so a failed Start leaves nothing mapped or queued and can be tried again
// with another size.
bool V4l2Driver::Start(FrameSize wanted, std::string& error)
{
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(wanted.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(wanted.height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (converter) {
        // The device is set to its own format; its frames become BGR24 when read.
        v4l2_format source {};
        // The converter picks the device format to read from and puts it in `source`; `format`
        // stays the BGR24 side.
        if (converter->TryFormat(format, source) < 0) {
            error = path + " : format refusé : " + SystemText(errno);
            return false;
        }
        // The device may adjust `source` while accepting it, for example to a nearer size, so the
        // sizes below are read back from it and not from what was wanted.
        if (io->Ioctl(fd, VIDIOC_S_FMT, &source) < 0) {
            error = path + " : format refusé : " + SystemText(errno);
            return false;
        }
        // What the device took, converted at its own size.
        format.fmt.pix.width = source.fmt.pix.width;
        format.fmt.pix.height = source.fmt.pix.height;
        // Converted rows are packed: at 640x480 a row is 1920 bytes and the picture 921600, which
        // is the size ConvertInto gives its buffer.
        format.fmt.pix.bytesperline = source.fmt.pix.width * 3;
        format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * source.fmt.pix.height;
        sourceFormat = source;
        targetFormat = format;
    } else if (io->Ioctl(fd, VIDIOC_S_FMT, &format) < 0) {
        error = path + " : format refusé : " + SystemText(errno);
        return false;
    }
    // Setting a format can succeed with another pixel format put in its place, so success alone
    // does not mean BGR24. The zero sizes are refused because row and buffer lengths are computed
    // from them.
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.width == 0
        || format.fmt.pix.height == 0) {
        error = path + " ne fournit pas d'images en couleurs 24 bits";
        return false;
    }
    size = { static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height) };
    // A device may pad its rows, and its figure is then kept: 2048 for a width of 640 stays 2048.
    // One that reports 0 gets the packed length, 1920, so rows never overlap when copied.
    bytesPerLine
        = std::max<std::size_t>(format.fmt.pix.bytesperline, static_cast<std::size_t>(size.width) * 3);

    v4l2_requestbuffers request {};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io->Ioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
        error = path + " : pas de tampons d'images : " + SystemText(errno);
        return false;
    }
    // Every entry starts with a null address, so that Stop, called after a failure halfway, unmaps
    // just the buffers that were reached.
    buffers.assign(request.count, MappedBuffer {});
    for (unsigned index = 0; index < request.count; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (io->Ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0) {
            error = path + " : tampon " + std::to_string(index) + " : " + SystemText(errno);
            Stop();
            return false;
        }
        void* start = io->Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            error = path + " : tampon " + std::to_string(index) + " : " + SystemText(errno);
            Stop();
            return false;
        }
        buffers[index] = { start, buffer.length };
    }
    // The device fills only buffers that are queued, so all of them are handed over before
    // streaming starts.
    for (unsigned index = 0; index < buffers.size(); ++index) {
        if (!Queue(index)) {
            error = path + " : " + SystemText(errno);
            Stop();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io->Ioctl(fd, VIDIOC_STREAMON, &type) < 0) {
        error = path + " : démarrage refusé : " + SystemText(errno);
        Stop();
        return false;
    }
    streaming = true;
    return true;
}

void V4l2Driver::Stop()
{
    // A kept frame is in the format and size in use until now; after a restart at another size it
    // would be converted with the wrong formats.
    kept.clear();
    // The order matters: streaming ends first, which takes the buffers back from the device, then
    // they are unmapped, and only then released.
    if (streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io->Ioctl(fd, VIDIOC_STREAMOFF, &type);
        streaming = false;
    }
    for (const MappedBuffer& buffer : buffers) {
        if (buffer.start != nullptr)
            io->Munmap(buffer.start, buffer.length);
    }
    // A request for zero buffers frees those of the device. While they exist a driver may refuse a
    // new format as busy, which would make SetFrameSize fail. An empty list means nothing was
    // granted, so a second Stop does nothing.
    if (!buffers.empty()) {
        buffers.clear();
        v4l2_requestbuffers release {};
        release.count = 0;
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        io->Ioctl(fd, VIDIOC_REQBUFS, &release);
    }
}

// Gives a buffer back to the device, which may overwrite it from then on: whatever is needed from
// it must have been copied before. On failure errno holds the reason.
bool V4l2Driver::Queue(unsigned index)
{
    v4l2_buffer buffer {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return io->Ioctl(fd, VIDIOC_QBUF, &buffer) == 0;
}

std::string V4l2Driver::Name() const
{
    return name.empty() ? path : name;
}

std::vector<FrameSize> V4l2Driver::FrameSizes()
{
    std::vector<FrameSize> sizes;
    // The index goes up until the device or converter refuses it, which marks the end of the list.
    // A refusal at index 0 leaves just the size in use.
    for (std::uint32_t index = 0;; ++index) {
        v4l2_frmsizeenum entry {};
        entry.index = index;
        entry.pixel_format = V4L2_PIX_FMT_BGR24;
        if ((converter ? converter->EnumFrameSizes(entry) : io->Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &entry))
            < 0)
            break;
        if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back(
                { static_cast<int>(entry.discrete.width), static_cast<int>(entry.discrete.height) });
            continue;
        }
        // A range is turned into the common sizes whose width and height both fit. From 320x240 to
        // 1280x720 that gives 320x240, 352x288, 640x480, 800x600 and 1280x720; 1024x768 is too
        // high.
        for (const FrameSize common : CommonSizes) {
            if (common.width >= static_cast<int>(entry.stepwise.min_width)
                && common.width <= static_cast<int>(entry.stepwise.max_width)
                && common.height >= static_cast<int>(entry.stepwise.min_height)
                && common.height <= static_cast<int>(entry.stepwise.max_height))
                sizes.push_back(common);
        }
        // A range is described by a single entry, so there is no next index to ask for.
        break;
    }
    // The size in use is always offered, even when the device does not list it, so a dialog can
    // show it as the current choice.
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
        sizes.push_back(size);
    // Smallest area first, then smallest width. Two sizes equal in both are the same size, so
    // duplicates end up side by side, as std::unique needs in order to drop them.
    std::sort(sizes.begin(), sizes.end(), [](FrameSize a, FrameSize b) {
        return a.width * a.height != b.width * b.height ? a.width * a.height < b.width * b.height
                                                        : a.width < b.width;
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

FrameSize V4l2Driver::CurrentFrameSize() const
{
    return size;
}

bool V4l2Driver::SetFrameSize(FrameSize wanted, std::string& error)
{
    if (failed) {
        error = failure;
        return false;
    }
    // Copied first because Start overwrites `size` as soon as the device takes a format, even if a
    // later step fails.
    const FrameSize previous = size;
    Stop();
    if (Start(wanted, error))
        return true;
    std::string ignored;
    // A refused size leaves the camera running at its previous one, and the caller still gets
    // false with the reason for the refusal. Only when the old size cannot be restarted either
    // does the driver count as failed.
    if (!Start(previous, ignored))
        Fail("redémarrage impossible", errno);
    return false;
}

// False means the device knows no such control. True with control.id still 0 means it exists but
// is not to be shown, so `control` must come in fresh; nextId is set in both true cases to let the
// walk go on.
bool V4l2Driver::QueryControl(std::uint32_t id, DriverControl& control, std::uint32_t& nextId)
{
    v4l2_queryctrl query {};
    query.id = id;
    if (io->Ioctl(fd, VIDIOC_QUERYCTRL, &query) < 0)
        return false;
    nextId = query.id;
    if ((query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)) != 0)
        return true;
    switch (query.type) {
    case V4L2_CTRL_TYPE_INTEGER:
        control.kind = DriverControl::Kind::Integer;
        break;
    case V4L2_CTRL_TYPE_BOOLEAN:
        control.kind = DriverControl::Kind::Boolean;
        break;
    case V4L2_CTRL_TYPE_MENU:
        control.kind = DriverControl::Kind::Menu;
        break;
    default:
        return true;
    }
    control.id = query.id;
    control.name = CString(query.name, sizeof query.name);
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    // A step of 0 would be no use to a slider or a count, so the least is 1.
    control.step = std::max(1, query.step);
    control.defaultValue = query.default_value;
    if (control.kind == DriverControl::Kind::Menu) {
        // Menus may have gaps: an index the device refuses is left out, and each entry keeps its
        // own index because that is the value to set.
        for (std::int32_t item = query.minimum; item <= query.maximum; ++item) {
            v4l2_querymenu menu {};
            menu.id = query.id;
            menu.index = static_cast<std::uint32_t>(item);
            if (io->Ioctl(fd, VIDIOC_QUERYMENU, &menu) == 0)
                control.menu.emplace_back(item, CString(menu.name, sizeof menu.name));
        }
    }
    v4l2_control current {};
    current.id = query.id;
    control.value = io->Ioctl(fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
    control.name = control.name.empty() ? "Réglage " + std::to_string(query.id) : control.name;
    return true;
}

std::vector<DriverControl> V4l2Driver::Controls()
{
    std::vector<DriverControl> controls;
    if (failed)
        return controls;
    // Walk with the "next control" flag; a device that does not know it is
    // asked for the standard and private ranges one by one.
    std::uint32_t id = V4L2_CTRL_FLAG_NEXT_CTRL;
    DriverControl control;
    std::uint32_t next = 0;
    if (QueryControl(id, control, next)) {
        // Each answer gives the id to go on from, and the flag asks for the next one above it. The
        // control is renewed at each turn; otherwise a hidden one would keep the previous id and
        // that control would be listed twice.
        do {
            if (control.id != 0)
                controls.push_back(control);
            control = DriverControl {};
            id = next | V4L2_CTRL_FLAG_NEXT_CTRL;
        } while (QueryControl(id, control, next));
        return controls;
    }
    // Unknown ids are skipped here, since the standard range has gaps, whereas the private range
    // below has no fixed end and stops at the first unknown id.
    for (id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id) {
        control = DriverControl {};
        if (QueryControl(id, control, next) && control.id != 0)
            controls.push_back(control);
    }
    for (id = V4L2_CID_PRIVATE_BASE;; ++id) {
        control = DriverControl {};
        if (!QueryControl(id, control, next))
            break;
        if (control.id != 0)
            controls.push_back(control);
    }
    return controls;
}

// A refusal is reported to the caller only; it does not mark the camera as failed.
bool V4l2Driver::SetControl(std::uint32_t id, std::int32_t value, std::string& error)
{
    v4l2_control control {};
    control.id = id;
    control.value = value;
    if (io->Ioctl(fd, VIDIOC_S_CTRL, &control) < 0) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

// Only the first failure is written down, so the text keeps the original cause. Returning Failed
// lets callers report and leave in one statement.
FrameResult V4l2Driver::Fail(const std::string& what, int errorNumber)
{
    if (!failed) {
        failed = true;
        failure = Name() + " ne répond plus (" + what + " : " + SystemText(errorNumber) + ")";
    }
    return FrameResult::Failed;
}

// With buffers 0, 1 and 2 ready, 0 is held, then queued again when 1 arrives, then 1 when 2
// arrives; the next dequeue answers EAGAIN and 2 is returned, still out of the queue. The caller
// must queue it again.
FrameResult V4l2Driver::DequeueNewest(int waitMs, v4l2_buffer& newest)
{
    bool haveFrame = false;
    bool waited = false;
    for (;;) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (io->Ioctl(fd, VIDIOC_DQBUF, &buffer) < 0) {
            const int errorNumber = errno;
            if (errorNumber == EAGAIN) {
                // The wait happens once at most, and only while no frame is held. A wake-up that
                // brings no usable frame therefore ends the read instead of starting a second
                // wait.
                if (haveFrame || waited || waitMs <= 0)
                    break;
                waited = true;
                const int ready = io->WaitReadable(fd, waitMs);
                if (ready < 0)
                    return Fail("attente", errno);
                if (ready == 0)
                    break;
                // Ready can also mean that the device is gone, so the dequeue is tried again to
                // get either the frame or the real error.
                continue;
            }
            // The first 29 input/output errors in a row just end this read, with the frame already
            // held if there is one; the 30th fails. Any other error fails at once, and a
            // successful dequeue sets the count back to 0.
            if (errorNumber == EIO && ++transientErrors < TransientErrorLimit)
                break;
            return Fail("lecture", errorNumber);
        }
        transientErrors = 0;
        // Callers use this index on `buffers` without a check of their own.
        if (buffer.index >= buffers.size())
            return Fail("tampon inconnu", EINVAL);
        // A frame marked as damaged goes straight back to the device, and an older good one that
        // is held stays the newest.
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {
            if (!Queue(buffer.index))
                return Fail("remise en file", errno);
            continue;
        }
        // The older buffer is queued before its index is overwritten; otherwise it would be lost
        // to the device until the next restart.
        if (haveFrame && !Queue(newest.index))
            return Fail("remise en file", errno);
        newest = buffer;
        haveFrame = true;
    }
    return haveFrame ? FrameResult::NewFrame : FrameResult::NoNewFrame;
}

FrameResult V4l2Driver::ReadFrame(Bitmap& frame, int waitMs)
{
    if (failed)
        return FrameResult::Failed;
    if (!streaming)
        return FrameResult::NoNewFrame;
    v4l2_buffer newest {};
    // A frame kept by a keep-up is at hand: no waiting for another.
    const FrameResult dequeued = DequeueNewest(kept.empty() ? waitMs : 0, newest);
    if (dequeued == FrameResult::Failed)
        return dequeued;
    // Nothing newer came, so the kept frame is used. It is cleared even if it cannot be converted,
    // so it is delivered once at most and not tried again.
    if (dequeued == FrameResult::NoNewFrame) {
        if (kept.empty())
            return FrameResult::NoNewFrame;
        const bool complete = ConvertInto(frame, kept.data(), kept.size());
        kept.clear();
        return complete ? FrameResult::NewFrame : FrameResult::NoNewFrame;
    }
    // A newer frame has been dequeued, so the kept one is out of date.
    kept.clear();

    const MappedBuffer& mapped = buffers[newest.index];
    const auto* source = static_cast<const std::uint8_t*>(mapped.start);
    bool complete = false;
    if (converter) {
        // Only the newest frame of the read is converted (decoded, for a
        // Motion JPEG webcam): the others were dequeued and queued again as
        // they came.
        complete = ConvertInto(frame, source, std::min<std::size_t>(newest.bytesused, mapped.length));
    } else {
        const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
        // The last row needs no padding after it. At 640x480 with rows 2048 bytes apart, 479 x
        // 2048 + 1920 = 982912 bytes are enough. A shorter frame is dropped, leaving the caller's
        // bitmap as it was.
        const std::size_t needed = bytesPerLine * static_cast<std::size_t>(size.height - 1) + rowBytes;
        complete = newest.bytesused >= needed && mapped.length >= needed;
        if (complete)
            CopyRows(frame, source, bytesPerLine);
    }
    // Queued after the copy or conversion, since the device may then write over it, and also for
    // an incomplete frame, or the device would run short of buffers.
    if (!Queue(newest.index))
        return Fail("remise en file", errno);
    return complete ? FrameResult::NewFrame : FrameResult::NoNewFrame;
}

FrameResult V4l2Driver::KeepUp(Bitmap& frame)
{
    // Without a converter a frame costs a copy: it is read as ever.
    if (!converter)
        return ReadFrame(frame, 0);
    if (failed)
        return FrameResult::Failed;
    if (!streaming)
        return FrameResult::NoNewFrame;
    v4l2_buffer newest {};
    const FrameResult dequeued = DequeueNewest(0, newest);
    if (dequeued != FrameResult::NewFrame)
        return dequeued;
    // Kept as the device sent it, and converted only if a grab takes it
    // before a newer one comes.
    const MappedBuffer& mapped = buffers[newest.index];
    const auto* source = static_cast<const std::uint8_t*>(mapped.start);
    // Copied out so the buffer can go back at once; this replaces an older kept frame. When
    // nothing new was dequeued, the return above leaves the older one in place.
    kept.assign(source, source + std::min<std::size_t>(newest.bytesused, mapped.length));
    if (!Queue(newest.index))
        return Fail("remise en file", errno);
    // The caller's bitmap was not touched, so no new frame is announced; the next ReadFrame
    // delivers it.
    return FrameResult::NoNewFrame;
}

bool V4l2Driver::ConvertInto(Bitmap& frame, const std::uint8_t* source, std::size_t used)
{
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
    // Sized at every call, because the swap below leaves the caller's old buffer here, which may
    // have had another size.
    converted.resize(rowBytes * static_cast<std::size_t>(size.height));
    const int written
        = converter->Convert(sourceFormat, targetFormat, source, used, converted.data(), converted.size());
    // A short result is a partial picture and counts as a failure. `frame` has not been changed
    // yet at this point.
    if (written < 0 || static_cast<std::size_t>(written) < converted.size())
        return false;
    // The converted rows become the frame's; its old buffer takes the next
    // conversion.
    frame.width = size.width;
    frame.height = size.height;
    frame.format = PixelFormat::pf24bit;
    frame.palette.clear();
    frame.pixels.swap(converted);
    return true;
}

// The bitmap is made anew only when its size or format differs. Rows are copied one by one since
// the source's spacing may include padding.
void V4l2Driver::CopyRows(Bitmap& frame, const std::uint8_t* rows, std::size_t stride) const
{
    if (frame.width != size.width || frame.height != size.height || frame.format != PixelFormat::pf24bit)
        frame = Bitmap(size.width, size.height);
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
    for (int y = 0; y < size.height; ++y)
        std::memcpy(frame.ScanLine(y), rows + static_cast<std::size_t>(y) * stride, rowBytes);
}

std::string V4l2Driver::FailureText() const
{
    return failure;
}

DriverReopener V4l2Driver::Reopener() const
{
    // Captures copies, with a share of `io`, so the function can still be called after this driver
    // is destroyed. `name` is the shown name, which falls back to the path.
    return [io = io, path = path, name = Name(), busInfo = busInfo, size = size](
               std::string& error) -> std::unique_ptr<CaptureDriver> {
        // The node it had first, where a webcam plugged in again usually comes
        // back, then the other video nodes of its folder. Without bus
        // information there is nothing to tell two cameras apart by, so only
        // its own node counts.
        std::vector<std::string> candidates { path };
        if (!busInfo.empty()) {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            for (const std::string& node : VideoNodes(folder)) {
                if (node != path)
                    candidates.push_back(node);
            }
        }
        for (const std::string& candidate : candidates) {
            v4l2_capability capability {};
            // A candidate must answer, capture video and report the same bus information. The
            // first that does settles the matter: if it then fails to open, its error is returned
            // and no other node is tried.
            if (!QueryNode(*io, candidate, capability)
                || (NodeCapabilities(capability) & V4L2_CAP_VIDEO_CAPTURE) == 0
                || CString(capability.bus_info, sizeof capability.bus_info) != busInfo)
                continue;
            return Open(io, candidate, error, size);
        }
        error = name + " n'est pas encore revenue";
        return nullptr;
    };
}
