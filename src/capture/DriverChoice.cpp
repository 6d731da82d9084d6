#include "capture/DriverChoice.h"

#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"

std::shared_ptr<DriverList> DriversForCameraOption(const std::string& option)
{
    if (option.empty())
        return V4l2DriverList::Folder("/dev");
    if (option == "test")
        return std::make_shared<TestCameraList>();
    if (option.front() == '/')
        return V4l2DriverList::Device(option);
    return nullptr;
}
