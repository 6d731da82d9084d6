// The driver's dialogs over a UVC webcam simulated below libv4l2, reached
// through the system's own V4L2 calls: the format dialog lists the sizes of
// every format the webcam offers and switches to the one chosen; the source
// dialog shows its brightness and sets it on the device.

#include "ScratchFolder.h"
#include "SimulatedWebcam.h"
#include "capture/V4l2Driver.h"
#include "controls/DriverFormatDialog.h"
#include "controls/DriverSourceDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

namespace {
class SimulatedWebcamDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SimulatedWebcam::InstallPlugin(), "") << "the simulated webcam needs its libv4l2 plugin";
        webcam.emplace(folder.Path().string() + "/video0",
            [](int width, int height) { return SimulatedWebcam::Pattern(width, height); });
        std::string error;
        driver = V4l2Driver::Open(V4l2Io::System(), webcam->Path(), error);
        ASSERT_NE(driver, nullptr) << error;
    }

    ScratchFolder folder;
    std::optional<SimulatedWebcam> webcam;
    std::unique_ptr<V4l2Driver> driver;
};

TEST_F(SimulatedWebcamDialogs, TheFormatDialogListsWhatTheWebcamOffersAndSwitchesToMotionJpeg)
{
    DriverFormatDialog dialog(*driver, nullptr);
    QStringList shown;
    for (int row = 0; row < dialog.Sizes->count(); ++row)
        shown << dialog.Sizes->item(row)->text();
    EXPECT_EQ(shown, (QStringList { "320 x 240", "640 x 480", "1280 x 720", "1920 x 1080" }));
    ASSERT_NE(dialog.Sizes->currentItem(), nullptr);
    EXPECT_EQ(dialog.Sizes->currentItem()->text(), "640 x 480");

    dialog.Sizes->setCurrentRow(3);
    dialog.accept();
    EXPECT_EQ(driver->CurrentFrameSize(), (FrameSize { 1920, 1080 }));
    const std::optional<SimulatedWebcam::Mode> streamed = webcam->StreamedMode();
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->pixelFormat, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(streamed->width, 1920u);
}

TEST_F(SimulatedWebcamDialogs, TheSourceDialogSetsTheBrightnessOnTheDevice)
{
    DriverSourceDialog dialog(*driver, nullptr);
    const QList<QSlider*> sliders = dialog.findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 1);
    EXPECT_EQ(sliders[0]->minimum(), -64);
    EXPECT_EQ(sliders[0]->maximum(), 64);
    EXPECT_EQ(sliders[0]->value(), 0);
    sliders[0]->setValue(-30);
    EXPECT_EQ(webcam->Brightness(), -30);
    EXPECT_TRUE(dialog.Problem->text().isEmpty()) << dialog.Problem->text().toStdString();
}
} // namespace
