#pragma once

#include "capture/DriverList.h"

#include <memory>
#include <string>

// The capture drivers chosen by the program's --camera option: "test" for the
// built-in test camera, a device path (/dev/video2) for that webcam alone, an
// empty text for every webcam of /dev. Null for any other text.
std::shared_ptr<DriverList> DriversForCameraOption(const std::string& option);
