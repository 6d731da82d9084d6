#pragma once

#include "capture/CaptureDriver.h"
#include "capture/DriverList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A driver list over drivers the test makes itself.
class ScriptedDriverList : public DriverList {
public:
    std::vector<std::function<std::unique_ptr<CaptureDriver>()>> makers;
    std::string Description() const override { return "scripted"; }
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override;
};
