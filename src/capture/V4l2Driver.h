#pragma once

#include "capture/CaptureDriver.h"
#include "capture/V4l2Io.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A V4L2 webcam: opened without blocking, streaming into memory-mapped
// buffers from its opening to its destruction, in BGR24 or in the format the
// device's converter chooses for BGR24 (V4l2Io::Converter: YUYV, MJPEG...).
// Frames are taken on demand: ReadFrame dequeues every buffer that is ready,
// keeps the newest and queues them all again, so the picture is never older
// than the device's own queue; only that newest frame is converted.
// A device that stops answering (unplugged) makes ReadFrame answer Failed
// from then on; nothing blocks longer than the wait asked for. Its Reopener
// finds the same webcam again by its bus information (the USB port it is
// plugged into), under whichever /dev/videoN it comes back.
class V4l2Driver : public CaptureDriver {
public:
    static constexpr FrameSize DefaultFrameSize { 640, 480 };

    // Opens the device at path through io at the size asked (or the nearest
    // the device offers) and starts it; null with the reason (UTF-8) when it
    // is not a streaming capture device or refuses.
    static std::unique_ptr<V4l2Driver> Open(std::shared_ptr<V4l2Io> io, const std::string& path,
        std::string& error, FrameSize size = DefaultFrameSize);
    ~V4l2Driver() override;

    std::string Name() const override;
    std::vector<FrameSize> FrameSizes() override;
    FrameSize CurrentFrameSize() const override;
    bool SetFrameSize(FrameSize size, std::string& error) override;
    std::vector<DriverControl> Controls() override;
    bool SetControl(std::uint32_t id, std::int32_t value, std::string& error) override;
    FrameResult ReadFrame(Bitmap& frame, int waitMs) override;
    // With a converter, keeps the newest frame as the device sent it, and
    // converts it only if a read comes before a newer frame: a window nobody
    // sees decodes only the frames its grabs take.
    FrameResult KeepUp(Bitmap& frame) override;
    std::string FailureText() const override;
    DriverReopener Reopener() const override;

    // Where the device sits: its bus information (empty when the driver
    // gives none).
    std::string BusInfo() const { return busInfo; }

private:
    struct MappedBuffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    V4l2Driver(std::shared_ptr<V4l2Io> io, int fd, std::string path, std::string name, std::string busInfo);
    // Sets the format and starts streaming; false with the reason.
    bool Start(FrameSize size, std::string& error);
    // Stops streaming and releases the buffers (nothing when not started).
    void Stop();
    bool Queue(unsigned index);
    FrameResult Fail(const std::string& what, int errorNumber);
    bool QueryControl(std::uint32_t id, DriverControl& control, std::uint32_t& nextId);
    // Dequeues every buffer that is ready (waiting up to waitMs when none is)
    // and queues all but the newest again: NewFrame with `newest` still
    // dequeued, NoNewFrame, or Failed.
    FrameResult DequeueNewest(int waitMs, v4l2_buffer& newest);
    // Converts one frame of the device's format into `frame`; false, `frame`
    // as it was, when the converter cannot read it.
    bool ConvertInto(Bitmap& frame, const std::uint8_t* source, std::size_t used);
    // Puts `rows` (BGR24, `stride` bytes apart) into `frame` at the size in use.
    void CopyRows(Bitmap& frame, const std::uint8_t* rows, std::size_t stride) const;

    std::shared_ptr<V4l2Io> io;
    int fd = -1;
    // Null when the device gives BGR24 itself.
    std::unique_ptr<V4l2Converter> converter;
    // The device's format and the BGR24 it is converted to (with a converter).
    v4l2_format sourceFormat {};
    v4l2_format targetFormat {};
    // The converted frame, before it goes into the caller's bitmap.
    std::vector<std::uint8_t> converted;
    // The newest frame a keep-up dequeued, as the device sent it; empty when
    // none waits to be converted.
    std::vector<std::uint8_t> kept;
    std::string path;
    std::string name;
    std::string busInfo;
    FrameSize size;
    std::size_t bytesPerLine = 0;
    std::vector<MappedBuffer> buffers;
    bool streaming = false;
    bool failed = false;
    std::string failure;
    int transientErrors = 0;
};
