// The drivers that the --camera option chooses. The service per camera passes
// its choice as --camera=${TORVELLE_CAMERA}, so an empty value must mean what
// no option means: every webcam of /dev.

#include "capture/DriverChoice.h"

#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"

#include <gtest/gtest.h>

namespace {
TEST(DriverChoice, AnEmptyOptionIsEveryWebcamOfDev)
{
    const std::shared_ptr<DriverList> drivers = DriversForCameraOption("");
    const auto* webcams = dynamic_cast<const V4l2DriverList*>(drivers.get());
    ASSERT_NE(webcams, nullptr);
    const std::string description = webcams->Description();
    EXPECT_TRUE(
        description == "aucune webcam dans /dev" || description.starts_with("la première webcam, /dev/"))
        << description;
}

TEST(DriverChoice, TestIsTheBuiltInTestCamera)
{
    EXPECT_NE(dynamic_cast<const TestCameraList*>(DriversForCameraOption("test").get()), nullptr);
}

TEST(DriverChoice, APathIsThatDeviceAloneWhateverItsName)
{
    for (const std::string path : { "/dev/video2", "/dev/v4l/by-id/usb-Vendor_Camera-video-index0" }) {
        const std::shared_ptr<DriverList> drivers = DriversForCameraOption(path);
        const auto* device = dynamic_cast<const V4l2DriverList*>(drivers.get());
        ASSERT_NE(device, nullptr) << path;
        EXPECT_EQ(device->Description(), "la webcam " + path);
    }
}

TEST(DriverChoice, AnythingElseIsRefused)
{
    for (const std::string option : { "video2", "Test", " ", "dev/video0" })
        EXPECT_EQ(DriversForCameraOption(option), nullptr) << '"' << option << '"';
}
} // namespace
