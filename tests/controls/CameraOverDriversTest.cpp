// The capture component over the real drivers: the test camera behind its
// panel, and a V4L2 folder without devices.

#include "EventLoop.h"
#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"
#include "capture/WindowManager.h"
#include "controls/Camera.h"

#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(CameraPanel, ThePanelIsNotRepaintedForEachFrameOfItsCaptureWindow)
{
    const auto drivers = std::make_shared<TestCameraList>();
    InstallCaptureDrivers(drivers);
    QWidget owner;
    owner.resize(100, 100);
    TCamera camera(&owner);
    camera.setGeometry(10, 10, 9, 9);
    PaintCounter counter;
    camera.installEventFilter(&counter);
    owner.show();
    camera.setActif(true);
    RunEventLoop(400);
    const auto window = std::static_pointer_cast<AviCapWindow>(WindowFromHandle(CaptureWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->HasPicture());
    EXPECT_EQ(window->Bounds(), QRect(0, 0, 9, 9)) << "the capture window covers the panel";
    // The view repaints itself at each frame; the panel only when it must.
    EXPECT_LT(counter.paints, 5);
    camera.setActif(false);
    InstallCaptureWindowMaker(nullptr);
}

TEST(V4l2DriverList, TheCameraSaysNoWebcamWhenTheDriverCannotBeOpened)
{
    ScratchFolder folder;
    const std::shared_ptr<DriverList> drivers = V4l2DriverList::Folder(folder.Path().string());
    InstallCaptureDrivers(drivers);
    QWidget owner;
    TCamera camera(&owner);
    WebcamDetected = true;
    try {
        camera.setActif(true);
        ADD_FAILURE() << "activation without a webcam succeeded";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "ATTENTION ! Pas de webcam détectée !");
    }
    EXPECT_FALSE(WebcamDetected);
    camera.setActif(false);
    EXPECT_EQ(CaptureWindow, 0U);
    InstallCaptureWindowMaker(nullptr);
}
} // namespace
