#pragma once

#include "capture/CaptureDriver.h"

#include <cstdint>
#include <functional>

// The built-in test camera: a synthetic scene (a shaded background with a
// grid) with a subject, a disc, that moves a step at every frame, and a bar
// code of the subject's step number along the bottom edge. Deterministic:
// frame N of a size is always the same picture, so tests can render the
// frames the camera delivers with RenderFrame.
//
// It can be unplugged and plugged in again, as a webcam on a loose cable:
// the plug is asked at every frame; unplugged, the camera fails for good, and
// its Reopener gives a new camera where the scene goes on, at the same size
// and settings, once the plug says it is back.
class TestCamera : public CaptureDriver {
public:
    // Control ids of the source dialog.
    static constexpr std::uint32_t BrightnessControl = 1;
    static constexpr std::uint32_t MovingControl = 2;

    // Whether the camera is plugged in.
    using Plug = std::function<bool()>;

    // Always plugged in without a plug.
    explicit TestCamera(Plug plug = nullptr);

    // Frame `step` of the scene at the size given (pf24bit), with the
    // brightness offset given (added to every colour channel, -64 to 64).
    static Bitmap RenderFrame(std::uint64_t step, int width, int height, int brightness = 0);
    // Renders into `frame`, reusing its buffer when it has the size.
    static void RenderFrameInto(Bitmap& frame, std::uint64_t step, int width, int height, int brightness = 0);

    // The step of the next frame ReadFrame delivers; it advances by one per
    // frame while the subject moves.
    std::uint64_t NextStep() const { return step; }

    std::string Name() const override;
    std::vector<FrameSize> FrameSizes() override;
    FrameSize CurrentFrameSize() const override;
    bool SetFrameSize(FrameSize size, std::string& error) override;
    std::vector<DriverControl> Controls() override;
    bool SetControl(std::uint32_t id, std::int32_t value, std::string& error) override;
    // Always a new frame: the scene at the current step.
    FrameResult ReadFrame(Bitmap& frame, int waitMs) override;
    std::string FailureText() const override;
    DriverReopener Reopener() const override;

private:
    FrameSize size { 640, 480 };
    int brightness = 0;
    bool moving = true;
    std::uint64_t step = 0;
    Plug plug;
    bool failed = false;
    // The background at the current size and brightness, copied under each
    // frame's subject.
    Bitmap background;
};
