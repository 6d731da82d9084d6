#pragma once

#include "capture/DriverList.h"
#include "capture/V4l2Io.h"

#include <memory>
#include <string>
#include <vector>

// The V4L2 webcams as capture drivers: either every video capture device of a
// folder (/dev), driver N being the N-th in the order of their numbers
// (video0, video1, ..., video10), looked up anew at each connection so that a
// camera plugged in later is found; or one device given by its path, as
// driver 0.
class V4l2DriverList : public DriverList {
public:
    static std::shared_ptr<V4l2DriverList> Folder(
        const std::string& folder, std::shared_ptr<V4l2Io> io = V4l2Io::System());
    static std::shared_ptr<V4l2DriverList> Device(
        const std::string& path, std::shared_ptr<V4l2Io> io = V4l2Io::System());

    // The capture devices found now, in driver order.
    std::vector<std::string> DevicePaths() const;

    std::string Description() const override;
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override;

private:
    V4l2DriverList(std::string place, bool oneDevice, std::shared_ptr<V4l2Io> io);
    bool IsCaptureDevice(const std::string& path) const;

    std::string place;
    bool oneDevice = false;
    std::shared_ptr<V4l2Io> io;
};
