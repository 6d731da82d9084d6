#pragma once

#include "capture/DriverList.h"

// The driver list of a machine with only the built-in test camera: driver 0.
class TestCameraList : public DriverList {
public:
    std::string Description() const override;
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override;
};
