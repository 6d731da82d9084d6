#pragma once

#include "capture/CaptureDriver.h"

#include <memory>
#include <string>

// The capture drivers a capture window can connect to, by index (driver 0 is
// the first).
class DriverList {
public:
    DriverList() = default;
    DriverList(const DriverList&) = delete;
    DriverList& operator=(const DriverList&) = delete;
    virtual ~DriverList();

    // A short description for the user, e.g. "built-in test camera" (UTF-8).
    virtual std::string Description() const = 0;
    // Connects driver `index`; null with the reason in `error` (UTF-8) when
    // there is no such driver or it refuses.
    virtual std::unique_ptr<CaptureDriver> Open(int index, std::string& error) = 0;
};
