#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A frame size in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// One setting of a driver's video source (brightness, contrast...), as its
// source dialog shows it.
struct DriverControl {
    enum class Kind { Integer, Boolean, Menu };
    std::uint32_t id = 0;
    std::string name; // UTF-8
    Kind kind = Kind::Integer;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
    std::int32_t value = 0;
    std::vector<std::pair<std::int32_t, std::string>> menu; // Menu: value and label of each entry
};

enum class FrameResult { NewFrame, NoNewFrame, Failed };

class CaptureDriver;

// Opens a device that failed once more: the driver, or null with the reason
// (UTF-8) while the device is not back.
using DriverReopener = std::function<std::unique_ptr<CaptureDriver>(std::string& error)>;

// A connected capture driver: the device behind the capture window. Used on
// the user-interface thread only; a driver may work with a thread of its own
// inside.
class CaptureDriver {
public:
    CaptureDriver() = default;
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;
    virtual ~CaptureDriver();

    // The device's name, for its dialogs (UTF-8).
    virtual std::string Name() const = 0;

    // The sizes the format dialog offers, smallest first, and the one in use.
    virtual std::vector<FrameSize> FrameSizes() = 0;
    virtual FrameSize CurrentFrameSize() const = 0;
    // Switches to another size; false with the reason (UTF-8) when the device
    // refuses, the size in use then staying.
    virtual bool SetFrameSize(FrameSize size, std::string& error) = 0;

    // The settings the source dialog offers, with their current values.
    virtual std::vector<DriverControl> Controls() = 0;
    virtual bool SetControl(std::uint32_t id, std::int32_t value, std::string& error) = 0;

    // Puts the newest frame into `frame` (pf24bit, resized to the frame size)
    // and answers NewFrame; NoNewFrame leaves `frame` as it was. When no
    // frame is ready yet it waits up to waitMs milliseconds for one. Failed
    // means the device stopped working (unplugged...): no frame comes any more.
    virtual FrameResult ReadFrame(Bitmap& frame, int waitMs) = 0;

    // Keeps up with the device for a window whose frames nobody sees (no
    // view, no frame callback), so that the newest frame is at hand for the
    // next grab and a failure is known: answers as ReadFrame does, but may
    // leave `frame` as it was even when frames came (a device that makes a
    // picture only when a grab asks). The default reads the frame.
    virtual FrameResult KeepUp(Bitmap& frame);
    // How often, at most, KeepUp needs calling: 0 (the default) at the
    // window's preview rate, as a webcam whose queue must be emptied; longer
    // for a device that keeps up by itself on a thread of its own.
    virtual int KeepUpIntervalMs() const;

    // Why the device stopped, once ReadFrame answered Failed (UTF-8).
    virtual std::string FailureText() const = 0;

    // How to find this same device again once it failed and was let go (a
    // webcam unplugged and plugged in again), to be opened at the frame size
    // in use now. Empty for a device that cannot come back.
    virtual DriverReopener Reopener() const;
    // For a device that looks for itself once it failed (a network camera
    // connecting again in the background): `lookNow`, called on the
    // user-interface thread, makes the window that awaits the device look
    // for it at once. The window gives it before it takes the Reopener. The
    // default ignores it.
    virtual void SetLookNow(std::function<void()> lookNow);
};
