/*
 * Turns the camera option's text into a driver list, testing in order for an empty text, "test", a
 * leading slash and a network address; other texts give null.
 */
#include "capture/DriverChoice.h"

#include "capture/NetworkCamera.h"
#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"

#include <sys/stat.h>

std::shared_ptr<DriverList> DriversForCameraOption(
    const std::string& option, const std::string& unplugFile, const std::string& networkModule)
{
    if (option.empty())
        return V4l2DriverList::Folder("/dev");
    if (option == "test") {
        if (unplugFile.empty())
            return std::make_shared<TestCameraList>();
        // Asked at every frame: one stat, no reading.
        return std::make_shared<TestCameraList>([unplugFile] {
            // True while stat fails, as it does when the file is absent: the test camera then
            // counts as plugged in.
            struct stat info { };
            return ::stat(unplugFile.c_str(), &info) != 0;
        });
    }
    if (option.front() == '/')
        return V4l2DriverList::Device(option);
    if (IsNetworkCameraAddress(option))
        return std::make_shared<NetworkCameraList>(networkModule, option);
    return nullptr;
}

std::string UnknownCameraOptionText(const std::string& option)
{
    // The rejected text may still hold a login, so it is cut before being shown.
    return "torvelle: --camera=" + AddressWithoutLogin(option)
        + " : test, /dev/videoN, rtsp://..., http://... ou https://... attendu";
}
