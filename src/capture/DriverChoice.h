#pragma once

#include "capture/DriverList.h"

#include <memory>
#include <string>

// The capture drivers chosen by the program's --camera option: "test" for the
// built-in test camera, a device path (/dev/video2) for that webcam alone, a
// network camera's address (rtsp://, http://, https://, read through the
// module at networkModule), an empty text for every webcam of /dev. Null for
// any other text.
//
// With the test camera, a non-empty unplugFile makes it behave as a webcam
// that is unplugged while that file exists and plugged in again once it is
// removed (--test-camera-unplug=FILE), so that a run can be tried against a
// lost camera without one.
std::shared_ptr<DriverList> DriversForCameraOption(
    const std::string& option, const std::string& unplugFile = {}, const std::string& networkModule = {});

// What the program says of a --camera text that chooses nothing.
std::string UnknownCameraOptionText(const std::string& option);
