/*
 * Keeps one picture from construction on and answers from it: both size queries report its
 * dimensions, and ReadFrame copies it out as long as failing is not set.
 */
#pragma once

#include "capture/CaptureDriver.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A driver that delivers a fixed frame, or fails when told to.
class FixedFrameDriver : public CaptureDriver {
public:
    explicit FixedFrameDriver(Bitmap frame)
        : picture(std::move(frame))
    {
    }
    bool failing = false;
    std::string Name() const override { return "fixed"; }
    std::vector<FrameSize> FrameSizes() override { return { { picture.width, picture.height } }; }
    FrameSize CurrentFrameSize() const override { return { picture.width, picture.height }; }
    // Accepts a size without taking it over: CurrentFrameSize goes on reporting the picture's own.
    bool SetFrameSize(FrameSize, std::string&) override { return true; }
    std::vector<DriverControl> Controls() override { return {}; }
    bool SetControl(std::uint32_t, std::int32_t, std::string&) override { return false; }
    FrameResult ReadFrame(Bitmap& frame, int) override;
    std::string FailureText() const override { return "fixed driver failed"; }

private:
    Bitmap picture;
};
