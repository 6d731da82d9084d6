// The capture component over the real drivers: the test camera behind its
// panel, a scripted V4L2 device, and a V4L2 folder without devices.

#include "EventLoop.h"
#include "FakeV4l2Io.h"
#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDisplay.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/TestCamera.h"
#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"
#include "capture/WindowManager.h"
#include "controls/Camera.h"
#include "imaging/BitmapFile.h"

#include <QEvent>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
    CaptureDisplay* window = CaptureDisplayOf(CaptureWindow);
    ASSERT_NE(window, nullptr);
    // Frames enough for a repaint at each to show.
    int frames = 0;
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(RunEventLoopUntil([&] {
        if (window->HasPicture() && window->Picture().pixels != shown) {
            shown = window->Picture().pixels;
            ++frames;
        }
        return frames >= 6;
    }));
    EXPECT_EQ(window->Bounds(), QRect(0, 0, 9, 9)) << "the capture window covers the panel";
    // The view repaints itself at each frame; the panel only when it must.
    EXPECT_LT(counter.paints, 5);
    camera.setActif(false);
    InstallCaptureWindowMaker(nullptr);
}

// Opens the drivers of a list and keeps the last one opened at hand.
class RememberingDriverList : public DriverList {
public:
    explicit RememberingDriverList(std::shared_ptr<DriverList> drivers)
        : drivers(std::move(drivers))
    {
    }
    std::string Description() const override { return drivers->Description(); }
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override
    {
        std::unique_ptr<CaptureDriver> opened = drivers->Open(index, error);
        last = opened.get();
        return opened;
    }
    CaptureDriver* last = nullptr;

private:
    std::shared_ptr<DriverList> drivers;
};

// A camera over drivers installed for one test, its capture window's seam
// and its driver at hand.
class CameraOverDrivers : public testing::Test {
protected:
    void Activate(std::shared_ptr<DriverList> drivers, bool overlay = false)
    {
        opened = std::make_shared<RememberingDriverList>(std::move(drivers));
        InstallCaptureDrivers(opened);
        camera = std::make_unique<TCamera>(&owner);
        camera->setOverlay(overlay);
        camera->setActif(true);
        camera->setFichierImage(QString::fromStdString(folder.File("image.bmp")));
        if (Window() != nullptr)
            Window()->Watch(recorder);
    }

    CaptureSource* Window() const { return camera->Source(); }
    CaptureDisplay* Display() const { return CaptureDisplayOf(CaptureWindow); }
    CaptureDriver* Driver() const { return opened->last; }

    void TearDown() override
    {
        camera.reset();
        InstallCaptureWindowMaker(nullptr);
    }

    ScratchFolder folder;
    QWidget owner;
    std::unique_ptr<TCamera> camera;
    QStringList lost;
    int found = 0;
    std::shared_ptr<RememberingDriverList> opened;

    // What a watcher of the camera's seam (the capture run) hears.
    struct Recorder : CaptureWatcher {
        explicit Recorder(CameraOverDrivers& test)
            : test(test)
        {
        }
        void CameraLost(const std::string& reason) override { test.lost << QString::fromStdString(reason); }
        void CameraFound() override { ++test.found; }
        CameraOverDrivers& test;
    } recorder { *this };
};

// The frame the camera's seam hands over (the run's grab) is the one that
// GrabToFile writes, pixel for pixel: padded device rows, an odd width (file
// rows padded to 4 bytes); over the test camera, its frames in order.
TEST_F(CameraOverDrivers, TheSeamHandsOverThePixelsThatGrabToFileWrites)
{
    auto io = std::make_shared<FakeV4l2Io>();
    io->devices["/fake/video0"].sizes = { { 330, 250 }, { 333, 251 } };
    Activate(V4l2DriverList::Device("/fake/video0", io));
    const std::string file = folder.File("image.bmp");
    Bitmap frame;
    EXPECT_FALSE(Window()->TakeFrame(frame)) << "nothing delivered yet";
    for (const FrameSize size : { FrameSize { 330, 250 }, FrameSize { 333, 251 } }) {
        std::string error;
        ASSERT_TRUE(Driver()->SetFrameSize(size, error)) << error;
        ASSERT_TRUE(io->Produce("/fake/video0", static_cast<std::uint8_t>(size.width)));
        ASSERT_TRUE(Window()->TakeFrame(frame));
        camera->GrabToFile();
        EXPECT_EQ(frame.width, size.width);
        EXPECT_EQ(frame.format, PixelFormat::pf24bit);
        EXPECT_EQ(frame.pixels, ReadBitmapFile(file).pixels);
        EXPECT_EQ(frame.pixels.back(), static_cast<std::uint8_t>(size.width));
    }
    camera.reset();

    Activate(std::make_shared<TestCameraList>());
    for (int grab = 0; grab < 2; ++grab) {
        const std::uint64_t step = Driver() != nullptr ? static_cast<TestCamera*>(Driver())->NextStep() : 0;
        ASSERT_TRUE(Window()->TakeFrame(frame));
        EXPECT_TRUE(frame.pixels == TestCamera::RenderFrame(step, 640, 480).pixels);
    }
}

// The webcam's loss and return reach the watchers of the camera's seam once
// each, in preview and in overlay, where no callback is registered; meanwhile
// a grab gives no frame and writes nothing.
TEST_F(CameraOverDrivers, ALostWebcamIsToldOnceAndItsReturnToo)
{
    for (const bool overlay : { false, true }) {
        SCOPED_TRACE(overlay ? "overlay" : "preview");
        auto plugged = std::make_shared<bool>(true);
        lost.clear();
        found = 0;
        Activate(std::make_shared<TestCameraList>([plugged] { return *plugged; }), overlay);
        ASSERT_TRUE(RunEventLoopUntil([&] { return Display()->HasPicture(); }));

        *plugged = false;
        RunEventLoopUntil([&] { return !lost.isEmpty(); });
        EXPECT_EQ(lost, QStringList { QStringLiteral("Caméra de test Torvelle débranchée") });
        std::filesystem::remove(folder.File("image.bmp"));
        Bitmap frame;
        EXPECT_FALSE(Window()->TakeFrame(frame));
        camera->GrabToFile();
        EXPECT_FALSE(std::filesystem::exists(folder.File("image.bmp")));
        EXPECT_TRUE(WebcamDetected) << "the run may go on";

        *plugged = true;
        ASSERT_TRUE(Window()->LookForLostCamera());
        EXPECT_EQ(found, 1);
        EXPECT_EQ(lost.size(), 1);
        EXPECT_TRUE(Window()->TakeFrame(frame));
        camera->GrabToFile();
        EXPECT_TRUE(std::filesystem::exists(folder.File("image.bmp")));
        camera.reset();
    }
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
