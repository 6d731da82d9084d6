#pragma once

#include "capture/DriverList.h"
#include "capture/TestCamera.h"

// The driver list of a machine with only the built-in test camera: driver 0,
// behind the plug given (always plugged in without one).
class TestCameraList : public DriverList {
public:
    explicit TestCameraList(TestCamera::Plug plug = nullptr);
    std::string Description() const override;
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override;

private:
    TestCamera::Plug plug;
};
