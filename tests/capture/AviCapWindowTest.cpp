// Our capture window over real drivers (the test camera, a scripted V4L2
// device): what the messages do to frames, files, the clipboard and the
// callbacks.

#include "capture/AviCapWindow.h"

#include "EventLoop.h"
#include "FakeV4l2Io.h"
#include "FixedFrameDriver.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "ScriptedDriverList.h"
#include "capture/AviCaptura.h"
#include "capture/CaptureDisplay.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/TestCamera.h"
#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"
#include "capture/WindowManager.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {
// What the frame callback saw, in order. The callbacks are plain functions,
// so they record into this file's state.
struct SeenFrame {
    HWND window;
    int width;
    int height;
    DWORD bytesPerLine;
    DWORD bytesUsed;
    DWORD timeCaptured;
    std::vector<std::uint8_t> bytes;
};
// Shared by all the tests of this file, so SetUp empties them; a test that runs several rounds has
// to do so itself between rounds.
std::vector<SeenFrame> seenFrames;
std::vector<std::pair<int, std::string>> seenErrors;
std::vector<std::pair<int, std::string>> seenStatuses;

LRESULT RecordFrame(HWND window, VIDEOHDR* header)
{
    // Copies the pixel bytes, so the record does not depend on the header's buffer once the
    // callback has returned.
    seenFrames.push_back({ window, header->biWidth, header->biHeight, header->dwBytesPerLine,
        header->dwBytesUsed, header->dwTimeCaptured,
        std::vector<std::uint8_t>(header->lpData, header->lpData + header->dwBytesUsed) });
    return 1;
}

LRESULT RecordError(HWND, int code, const char* text)
{
    seenErrors.emplace_back(code, text);
    return 1;
}

LRESULT RecordStatus(HWND, int code, const char* text)
{
    seenStatuses.emplace_back(code, text);
    return 1;
}

// A frame with a recognisable pixel at every place: blue = x, green = y,
// red = x + y (all modulo 256).
Bitmap Gradient(int width, int height)
{
    // Pixels are three bytes in the order blue, green, red. The one at (4, 2) holds 4, 2, 6, so
    // swapped colours, a shifted column or a flipped row all change the values.
    Bitmap frame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = static_cast<std::uint8_t>(x + y);
        }
    }
    return frame;
}

// Compares a picture read by an independent reader with the frame.
void ExpectSamePixels(const QImage& picture, const Bitmap& frame)
{
    // Stops here on a different size, since the loop below would otherwise ask for pixels outside
    // the picture.
    ASSERT_EQ(picture.width(), frame.width);
    ASSERT_EQ(picture.height(), frame.height);
    // Differences are counted and checked once, so a wrong picture gives one failure and not one
    // for every pixel.
    int differences = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
            const QRgb read = picture.pixel(x, y);
            if (qBlue(read) != pixel[0] || qGreen(read) != pixel[1] || qRed(read) != pixel[2])
                ++differences;
        }
    }
    EXPECT_EQ(differences, 0);
}

std::uint32_t Little32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    // Copied rather than read through a cast pointer because offsets such as 10 and 22 are not
    // aligned for 32 bits. The bytes are taken in the machine's own order, so this needs a
    // little-endian host; the caller checks the length.
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

// Holds one window at a time, both as an object and as a handle. The messages go through the
// handle, while the object lets a test ask for state that no message gives.
class AviCapWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        seenFrames.clear();
        seenErrors.clear();
        seenStatuses.clear();
    }

    void TearDown() override
    {
        // A test that destroys its window itself sets the handle to 0, so that it is not destroyed
        // a second time here.
        if (handle != 0)
            DestroyWindow(handle);
    }

    // Replaces the object and the handle without destroying an earlier window, so a test that
    // creates a second one must call DestroyWindow first.
    HWND Create(std::shared_ptr<DriverList> drivers)
    {
        window = std::make_shared<AviCapWindow>(std::move(drivers));
        handle = CreateWindowObject(window, 0);
        return handle;
    }

    // This share keeps the object alive after DestroyWindow, so a test can still question a window
    // whose handle is gone.
    std::shared_ptr<AviCapWindow> window;
    HWND handle = 0;
    ScratchFolder folder;
};

TEST_F(AviCapWindowTest, SavedBitmapIsBottomUpWithPaddedRowsAndReadsBackAsTheFrame)
{
    // 5 pixels = 15 bytes a row, padded to 16 in the file.
    const Bitmap frame = Gradient(5, 3);
    auto drivers = std::make_shared<ScriptedDriverList>();
    // The maker refers to the local frame, which therefore has to live as long as the list may
    // call it.
    drivers->makers.push_back([&] { return std::make_unique<FixedFrameDriver>(frame); });
    Create(drivers);
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    ASSERT_EQ(capGrabFrameNoStop(handle), 1);
    const std::string path = folder.File("frame.bmp");
    ASSERT_EQ(capFileSaveDIB(handle, path.c_str()), 1);

    const QByteArray bytes = ReadBytes(QString::fromStdString(path));
    // 14 bytes of file header, 40 of picture header and 3 rows of 16 make 102; unpadded rows would
    // give 99.
    ASSERT_EQ(bytes.size(), 14 + 40 + 16 * 3);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(Little32(bytes, 10), 54U) << "pixels right after the two headers";
    EXPECT_EQ(Little32(bytes, 14), 40U);
    EXPECT_EQ(static_cast<std::int32_t>(Little32(bytes, 22)), 3) << "positive height: bottom-up rows";
    EXPECT_EQ(bytes[28], 24);
    // The first stored row is the bottom one: (x, 2) -> blue x, green 2.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[54 + 3 * 4]), 4);
    // Byte 67 is the green of pixel (4, 2). In a file stored top-down it would belong to row 0 and
    // hold 0.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[54 + 3 * 4 + 1]), 2);

    QImageReader reader(QString::fromStdString(path), "bmp");
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    ExpectSamePixels(picture, frame);
}

TEST_F(AviCapWindowTest, TestCameraGrabsAreTheTestCameraFramesInOrder)
{
    Create(std::make_shared<TestCameraList>());
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    // The step is both the number of the grab and the number of the expected frame, so connecting
    // must not use up a frame and no grab may skip or repeat one.
    for (std::uint64_t step = 0; step < 2; ++step) {
        ASSERT_EQ(capGrabFrameNoStop(handle), 1);
        const std::string path = folder.File("grab" + std::to_string(step) + ".bmp");
        ASSERT_EQ(capFileSaveDIB(handle, path.c_str()), 1);
        const QImage picture(QString::fromStdString(path), "bmp");
        ExpectSamePixels(picture, TestCamera::RenderFrame(step, 640, 480));
    }
}

TEST_F(AviCapWindowTest, WithoutADriverOrAFrameNothingIsSaved)
{
    Create(std::make_shared<TestCameraList>());
    const std::string path = folder.File("none.bmp");
    EXPECT_EQ(capGrabFrameNoStop(handle), 0);
    EXPECT_EQ(capFileSaveDIB(handle, path.c_str()), 0);
    // Asked for before the good connection, so the refused index must not get in the way of the
    // right one.
    EXPECT_EQ(capDriverConnect(handle, 1), 0) << "the test camera is driver 0 only";
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    EXPECT_EQ(capFileSaveDIB(handle, path.c_str()), 0) << "connected, but nothing grabbed yet";
    EXPECT_FALSE(std::filesystem::exists(path));
    // With a frame now in hand, the 0 from the save below can come only from the path.
    ASSERT_EQ(capGrabFrameNoStop(handle), 1);
    EXPECT_EQ(capFileSaveDIB(handle, folder.File("missing/x.bmp").c_str()), 0)
        << "a folder that does not exist";
}

TEST_F(AviCapWindowTest, MessagesWithoutADriverAnswerZero)
{
    // The list does offer a camera, but it is never connected here, so every 0 below comes from
    // the missing connection and not from an empty list.
    Create(std::make_shared<TestCameraList>());
    CAPTUREPARMS parameters;
    CAPDRIVERCAPS caps;
    EXPECT_EQ(capPreview(handle, 1), 0);
    EXPECT_EQ(capOverlay(handle, 1), 0);
    EXPECT_EQ(capCaptureGetSetup(handle, &parameters, sizeof parameters), 0);
    EXPECT_EQ(capCaptureSetSetup(handle, &parameters, sizeof parameters), 0);
    EXPECT_EQ(capDriverGetCaps(handle, &caps, sizeof caps), 0);
    EXPECT_EQ(capDlgVideoFormat(handle), 0);
    EXPECT_EQ(capEditCopy(handle), 0);
    EXPECT_EQ(capDriverDisconnect(handle), 0);
    EXPECT_EQ(SendMessageA(handle, WM_USER + 99, 0, 0), 0) << "an unknown message";
}

TEST_F(AviCapWindowTest, CapabilitiesAndCaptureParametersRoundTrip)
{
    Create(std::make_shared<TestCameraList>());
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    CAPDRIVERCAPS caps;
    ASSERT_EQ(capDriverGetCaps(handle, &caps, 44), 1);
    EXPECT_EQ(caps.fHasDlgVideoFormat, 1);
    EXPECT_EQ(caps.fHasDlgVideoSource, 1);

    CAPTUREPARMS parameters;
    ASSERT_EQ(capCaptureGetSetup(handle, &parameters, sizeof parameters), 1);
    parameters.wTimeLimit = 99;
    parameters.fYield = 1;
    ASSERT_EQ(capCaptureSetSetup(handle, &parameters, sizeof parameters), 1);
    // A second structure, so that the values checked come from the window and are not left over
    // from the first.
    CAPTUREPARMS again;
    ASSERT_EQ(capCaptureGetSetup(handle, &again, sizeof again), 1);
    EXPECT_EQ(again.wTimeLimit, 99U);
    EXPECT_EQ(again.fYield, 1);
}

TEST_F(AviCapWindowTest, PreviewFramesArriveAtThePreviewRateAndOverlaySendsNone)
{
    Create(std::make_shared<TestCameraList>());
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    capSetCallbackOnFrame(handle, &RecordFrame);
    capPreviewRate(handle, 20);
    QElapsedTimer clock;
    // Started before the preview and read after it is switched off, so the measured time covers
    // every frame and the upper bound below holds.
    clock.start();
    ASSERT_EQ(capPreview(handle, 1), 1);
    EXPECT_TRUE(RunEventLoopUntil([] { return seenFrames.size() >= 5; }));
    capPreview(handle, 0);
    const qint64 elapsedMs = clock.elapsed();

    // One frame per 20 ms; a loaded machine may deliver fewer, never more.
    EXPECT_GE(seenFrames.size(), 5U);
    // Frames seen over 100 ms, for example, may number 100 / 20 + 1 = 6 at most; the extra one
    // allows for a frame at the very start.
    EXPECT_LE(static_cast<qint64>(seenFrames.size()), elapsedMs / 20 + 1);
    for (std::size_t index = 0; index < seenFrames.size(); ++index) {
        const SeenFrame& frame = seenFrames[index];
        EXPECT_EQ(frame.window, handle);
        ASSERT_EQ(frame.width, 640);
        ASSERT_EQ(frame.height, 480);
        ASSERT_EQ(frame.bytesPerLine, 640U * 3);
        ASSERT_EQ(frame.bytesUsed, 640U * 480 * 3);
        // The index serves as the test camera's step, so the preview has to begin with frame 0 and
        // leave none out, even when it runs late.
        EXPECT_TRUE(frame.bytes == TestCamera::RenderFrame(index, 640, 480).pixels) << "frame " << index;
        if (index > 0) {
            EXPECT_GE(frame.timeCaptured, seenFrames[index - 1].timeCaptured);
        }
    }

    // The baseline for both checks that follow: neither a stopped preview nor the overlay may add
    // to it.
    const std::size_t previewed = seenFrames.size();
    // The event loop has to run for a while here, or an unchanged count would prove nothing.
    RunTimerTurns(20, 5);
    EXPECT_EQ(seenFrames.size(), previewed) << "preview off: no more frames";

    // The overlay does not call the frame callback, so its progress is counted through the watcher
    // interface instead.
    struct PictureCounter : DisplayWatcher {
        int pictures = 0;
        void PictureChanged() override { ++pictures; }
    } counter;
    window->Watch(counter);
    ASSERT_EQ(capOverlay(handle, 1), 1);
    EXPECT_TRUE(RunEventLoopUntil([&] { return counter.pictures >= 5; })) << "the overlay shows frames";
    // The counter is local and the window outlives it, so it must stop watching before the test
    // ends.
    window->Unwatch(counter);
    EXPECT_EQ(seenFrames.size(), previewed) << "overlay: no frame events";
    EXPECT_TRUE(window->Overlaying());
    EXPECT_TRUE(window->HasPicture()) << "the overlay still shows the camera";
    ASSERT_EQ(capPreview(handle, 1), 1);
    EXPECT_FALSE(window->Overlaying()) << "preview switches overlay off";
}

TEST_F(AviCapWindowTest, CopyPutsTheFrameOnTheClipboard)
{
    // 7 pixels are 21 bytes, not a multiple of four, so a mix-up of packed and padded rows on the
    // way to the clipboard would show.
    const Bitmap frame = Gradient(7, 4);
    auto drivers = std::make_shared<ScriptedDriverList>();
    drivers->makers.push_back([&] { return std::make_unique<FixedFrameDriver>(frame); });
    Create(drivers);
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    ASSERT_EQ(capGrabFrameNoStop(handle), 1);
    ASSERT_EQ(capEditCopy(handle), 1);
    ExpectSamePixels(QGuiApplication::clipboard()->image(), frame);
}

TEST_F(AviCapWindowTest, DriverDialogsGoToTheHostWithTheConnectedDriver)
{
    Create(std::make_shared<TestCameraList>());
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    // A connected driver is not enough: without a dialog function set by the host the message
    // answers 0.
    EXPECT_EQ(capDlgVideoFormat(handle), 0) << "no host to show it";
    std::vector<std::string> shown;
    CaptureDisplay* seam = CaptureDisplayOf(handle);
    ASSERT_EQ(seam, window.get());
    // The format function changes the size through the driver it is handed. The grab further down
    // then shows that this was the window's own connected driver, as its picture has the new
    // width.
    seam->SetDriverDialogs(
        [&](CaptureDriver& driver) {
            shown.push_back("format " + driver.Name());
            std::string error;
            EXPECT_TRUE(driver.SetFrameSize({ 320, 240 }, error));
        },
        [&](CaptureDriver& driver) { shown.push_back("source " + driver.Name()); });
    EXPECT_EQ(capDlgVideoFormat(handle), 1);
    EXPECT_EQ(capDlgVideoSource(handle), 1);
    EXPECT_EQ(shown,
        (std::vector<std::string> { "format Caméra de test Torvelle", "source Caméra de test Torvelle" }));
    ASSERT_EQ(capGrabFrameNoStop(handle), 1);
    EXPECT_EQ(window->Picture().width, 320) << "the size chosen in the dialog is in force";
    EXPECT_EQ(CaptureSourceOf(handle)->FrameFormat(), (FrameSize { 320, 240 }));
}

// The seam hands over the newest frame as the grab message takes it, in 24
// bits, and nothing while there is no driver or the driver gives none.
TEST_F(AviCapWindowTest, TheSeamTakesTheNewestFrame)
{
    auto io = std::make_shared<FakeV4l2Io>();
    // The lookup alone adds the device, in its default state, to the fake's table; without it
    // there would be nothing to connect to.
    io->devices["/fake/video0"];
    Create(V4l2DriverList::Device("/fake/video0", io));
    CaptureSource* seam = CaptureSourceOf(handle);
    ASSERT_NE(seam, nullptr);
    Bitmap frame(2, 2);
    // A small frame with a known size goes in, so that a refused TakeFrame can be seen to have
    // left it alone.
    frame.pixels.assign(frame.pixels.size(), 0x11);
    EXPECT_FALSE(seam->TakeFrame(frame)) << "no driver";
    EXPECT_EQ(seam->FrameFormat(), (FrameSize {}));
    EXPECT_EQ(frame.width, 2) << "left as it was";

    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    EXPECT_EQ(seam->FrameFormat(), (FrameSize { 330, 250 }));
    // Two frames wait before the first is taken; the older one, 0x40, has to be passed over.
    ASSERT_TRUE(io->Produce("/fake/video0", 0x40));
    ASSERT_TRUE(io->Produce("/fake/video0", 0x41));
    ASSERT_TRUE(seam->TakeFrame(frame));
    EXPECT_EQ(frame.format, PixelFormat::pf24bit);
    EXPECT_EQ(frame.width, 330);
    // The expected vector takes its length from the frame itself, so this checks only the values;
    // the width is checked on its own above.
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(frame.pixels.size(), 0x41)) << "the newest of the two";
    EXPECT_TRUE(window->HasPicture());
    EXPECT_EQ(window->Picture().pixels, frame.pixels) << "the same frame as the window's";
}

TEST_F(AviCapWindowTest, AnUnpluggedWebcamStopsTheFramesAndLeavesGrabsWritingNothing)
{
    auto io = std::make_shared<FakeV4l2Io>();
    io->devices["/fake/video0"];
    Create(V4l2DriverList::Device("/fake/video0", io));
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    capSetCallbackOnFrame(handle, &RecordFrame);
    capSetCallbackOnError(handle, &RecordError);
    capPreviewRate(handle, 10);
    ASSERT_EQ(capPreview(handle, 1), 1);
    // The only frame made in this test, so the extra turns below would reveal a window that sends
    // the same frame again.
    ASSERT_TRUE(io->Produce("/fake/video0", 0x40));
    EXPECT_TRUE(RunEventLoopUntil([] { return !seenFrames.empty(); }));
    RunTimerTurns(10, 5);
    ASSERT_EQ(seenFrames.size(), 1U) << "one frame made, one frame seen";
    EXPECT_EQ(seenFrames[0].width, 330);
    // A row is 330 * 3 = 990 bytes, which is no multiple of four, so the exact total also shows
    // that the rows arrive without padding.
    EXPECT_EQ(seenFrames[0].bytes, std::vector<std::uint8_t>(330 * 250 * 3, 0x40));

    io->devices["/fake/video0"].unplugged = true;
    // No message is sent here: the running preview has to notice the loss by itself.
    EXPECT_TRUE(RunEventLoopUntil([] { return !seenErrors.empty(); }));
    RunTimerTurns(10, 5);
    EXPECT_EQ(seenFrames.size(), 1U);
    ASSERT_EQ(seenErrors.size(), 1U) << "the error callback hears it once";
    EXPECT_EQ(seenErrors[0].first, IDS_CAP_DRIVER_FAILED);
    EXPECT_NE(seenErrors[0].second.find("Fake camera"), std::string::npos) << seenErrors[0].second;

    const std::string path = folder.File("after.bmp");
    // A frame was shown before the loss, yet neither the grab nor the save may fall back on it.
    EXPECT_EQ(capGrabFrameNoStop(handle), 0);
    EXPECT_EQ(capFileSaveDIB(handle, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The window still exists at this point, so the device was closed because of the failure and
    // not by the clean-up.
    EXPECT_EQ(io->devices["/fake/video0"].closeCount, 1) << "the device is released";
}

// The window over a scripted webcam that is pulled out and plugged in again,
// with what its host hears.
class WebcamComeback : public AviCapWindowTest {
protected:
    // The callbacks and the recorder are in place before the preview or overlay starts, so nothing
    // it reports can be missed.
    void Connect(bool overlay)
    {
        io->devices[path];
        Create(V4l2DriverList::Device(path, io));
        ASSERT_EQ(capDriverConnect(handle, 0), 1);
        capSetCallbackOnFrame(handle, &RecordFrame);
        capSetCallbackOnError(handle, &RecordError);
        capSetCallbackOnStatus(handle, &RecordStatus);
        window->Watch(recorder);
        std::string error;
        // A size other than the device's default of 330 by 250, so that a webcam that comes back
        // in its default format would be noticed.
        ASSERT_TRUE(window->Driver()->SetFrameSize({ 650, 490 }, error)) << error;
        capPreviewRate(handle, 10);
        ASSERT_EQ(overlay ? capOverlay(handle, 1) : capPreview(handle, 1), 1);
    }

    // Lets the window take the frame the device makes now.
    void ShowFrame(std::uint8_t value)
    {
        ASSERT_TRUE(io->Produce(path, value));
        // Only for a window that has no picture yet. With one already there the wait would end at
        // once and the check below would see the old frame.
        ASSERT_TRUE(RunEventLoopUntil([this] { return window->HasPicture(); }));
        EXPECT_EQ(window->Picture().pixels.front(), value);
    }

    void Unplug()
    {
        io->Unplug(path);
        // Needs an empty list of losses at the start, or the wait is over before the window has
        // noticed anything.
        RunEventLoopUntil([this] { return !lost.empty(); });
        ASSERT_EQ(lost.size(), 1U);
    }

    // What a watcher of the window hears of the webcam.
    struct Recorder : CaptureWatcher {
        explicit Recorder(WebcamComeback& test)
            : test(test)
        {
        }
        void CameraLost(const std::string& reason) override { test.lost.push_back(reason); }
        void CameraFound() override { ++test.found; }
        WebcamComeback& test;
    };

    std::shared_ptr<FakeV4l2Io> io = std::make_shared<FakeV4l2Io>();
    const std::string path = "/fake/video0";
    std::vector<std::string> lost;
    int found = 0;
    // Not taken off the window's list by any test: TearDown destroys the window while the recorder
    // still exists, so the window is never left with a dead watcher.
    Recorder recorder { *this };
};

TEST_F(WebcamComeback, AnUnpluggedWebcamIsToldOnceLookedForAndResumedWhereItWas)
{
    // SetUp runs once for both rounds, so the window, the device and all the records are renewed
    // by hand at the top of each.
    for (const bool overlay : { false, true }) {
        SCOPED_TRACE(overlay ? "overlay" : "preview");
        if (handle != 0)
            DestroyWindow(handle);
        // A new fake starts its open and close counts afresh and has its device plugged in again.
        io = std::make_shared<FakeV4l2Io>();
        seenFrames.clear();
        seenErrors.clear();
        seenStatuses.clear();
        lost.clear();
        found = 0;
        Connect(overlay);
        ShowFrame(0x21);

        Unplug();
        EXPECT_NE(lost[0].find("Fake camera"), std::string::npos) << lost[0];
        EXPECT_NE(lost[0].find(std::strerror(ENODEV)), std::string::npos) << lost[0];
        ASSERT_EQ(seenErrors.size(), 1U);
        // The error callback and the watcher must be given the very same text.
        EXPECT_EQ(seenErrors[0], std::make_pair(IDS_CAP_DRIVER_FAILED, lost[0]));
        EXPECT_TRUE(window->CameraAwaited());
        EXPECT_FALSE(window->HasPicture()) << "the last frame went with the webcam";
        // The two counts are compared with each other, so the check holds however often the window
        // opens the device.
        EXPECT_EQ(io->devices[path].openCount, io->devices[path].closeCount) << "the dead device is closed";
        EXPECT_EQ(capGrabFrameNoStop(handle), 0);
        EXPECT_EQ(capFileSaveDIB(handle, folder.File("lost.bmp").c_str()), 0);
        // A failed search must leave the wait in force, since the search after the replug has to
        // succeed.
        EXPECT_FALSE(window->LookForLostCamera()) << "not plugged in again yet";
        RunTimerTurns(10, 5);
        EXPECT_EQ(lost.size(), 1U) << "told once";

        io->Replug(path);
        // Taken before the search, because the preview may go on as soon as the webcam is found.
        const std::size_t framesBefore = seenFrames.size();
        ASSERT_TRUE(window->LookForLostCamera());
        EXPECT_FALSE(window->CameraAwaited());
        // Checked with no turn of the event loop in between, so the notice and the status have to
        // come from within the call itself.
        EXPECT_EQ(found, 1);
        ASSERT_EQ(seenStatuses.size(), 1U);
        EXPECT_EQ(seenStatuses[0], std::make_pair(IDS_CAP_DRIVER_RESTORED, std::string("Fake camera")));
        EXPECT_EQ(window->Driver()->CurrentFrameSize(), (FrameSize { 650, 490 })) << "the same format";
        EXPECT_EQ(window->Previewing(), !overlay);
        EXPECT_EQ(window->Overlaying(), overlay);
        ShowFrame(0x42);
        if (overlay) {
            EXPECT_EQ(seenFrames.size(), framesBefore) << "overlay sends no frame events";
        } else {
            ASSERT_GT(seenFrames.size(), framesBefore) << "the preview goes on";
            EXPECT_EQ(seenFrames.back().width, 650);
            EXPECT_EQ(seenFrames.back().bytes.front(), 0x42);
        }
        ASSERT_TRUE(io->Produce(path, 0x43));
        // The event loop does not run between making the frame and this grab, so the grab must
        // fetch it itself, in overlay as in preview.
        EXPECT_EQ(capGrabFrameNoStop(handle), 1);
        EXPECT_EQ(window->Picture().pixels.front(), 0x43);
        // Still the one error from the loss: the whole comeback adds none.
        EXPECT_EQ(seenErrors.size(), 1U);
    }
}

// The window never looks for the webcam by itself (the capture run decides
// how often); a watcher that stops watching, also from inside a notice to
// another, hears nothing more.
TEST_F(WebcamComeback, OnlyTheWatchersStillWatchingAreToldAndOnlyWhenAsked)
{
    Connect(false);
    ShowFrame(0x10);
    // Takes another watcher off the list while the window is going through it, so the window has
    // to cope with a list that changes during a notice.
    struct Quitter : CaptureWatcher {
        CaptureSource* source = nullptr;
        CaptureWatcher* other = nullptr;
        int told = 0;
        void CameraLost(const std::string&) override
        {
            ++told;
            if (other != nullptr)
                source->Unwatch(*other);
        }
        void CameraFound() override { ++told; }
    };
    Quitter first;
    Quitter second;
    first.source = window.get();
    first.other = &second;
    window->Watch(first);
    window->Watch(second);
    // The single Unwatch during the notice has to be enough: were this second call counted, the
    // watcher would still be on the list and hear of the loss.
    window->Watch(second); // watching twice is watching once
    Unplug();
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 0) << "removed during the notice before its turn";

    io->Replug(path);
    // The webcam is back and the event loop runs, yet the window must go on waiting until it is
    // asked to look.
    RunTimerTurns(10, 10);
    EXPECT_EQ(found, 0) << "nobody asked";
    EXPECT_TRUE(window->CameraAwaited());
    // Removed before the search, so its count stays at the one notice of the loss.
    window->Unwatch(first);
    ASSERT_TRUE(window->LookForLostCamera());
    EXPECT_EQ(found, 1);
    EXPECT_EQ(first.told, 1) << "no longer watching";
    ShowFrame(0x11);
}

// A window that goes tells the watchers of its camera, once, so that none of
// them uses its seam afterwards; one that stopped watching hears nothing.
TEST_F(WebcamComeback, AWindowThatGoesTellsItsCameraWatchersSo)
{
    Connect(false);
    struct Leaver : CaptureWatcher {
        int gone = 0;
        void SourceGone() override { ++gone; }
    };
    Leaver watching;
    Leaver left;
    window->Watch(watching);
    window->Watch(left);
    window->Unwatch(left);
    // The seam is found by handle, so this makes the null after the destruction meaningful; the
    // object itself is still held by the fixture.
    EXPECT_EQ(CaptureSourceOf(handle), window.get());
    DestroyWindow(handle);
    EXPECT_EQ(CaptureSourceOf(handle), nullptr);
    handle = 0;
    EXPECT_EQ(watching.gone, 1);
    EXPECT_EQ(left.gone, 0);
    EXPECT_TRUE(lost.empty()) << "a window that goes has not lost its camera";
}

TEST_F(WebcamComeback, DisconnectingAWindowWhoseWebcamIsLostEndsTheWait)
{
    Connect(false);
    ShowFrame(0x10);
    Unplug();
    // Answers 1 although the device is already closed: a window waiting for its webcam still
    // counts as connected.
    EXPECT_EQ(capDriverDisconnect(handle), 1);
    EXPECT_FALSE(window->CameraAwaited());
    // Plugged in again, so that the search below fails because the wait was ended and not because
    // the device is absent.
    io->Replug(path);
    EXPECT_FALSE(window->LookForLostCamera());
    EXPECT_EQ(found, 0);
    EXPECT_EQ(window->Driver(), nullptr);
    EXPECT_EQ(io->devices[path].openCount, io->devices[path].closeCount);
}

TEST_F(AviCapWindowTest, DestroyingTheWindowReleasesTheDevice)
{
    auto io = std::make_shared<FakeV4l2Io>();
    io->devices["/fake/video0"];
    Create(V4l2DriverList::Device("/fake/video0", io));
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    ASSERT_EQ(capPreview(handle, 1), 1);
    // The fixture still holds the object, so the device has to be released by the destruction of
    // the window and not by the object's destructor.
    DestroyWindow(handle);
    handle = 0;
    EXPECT_EQ(io->devices["/fake/video0"].closeCount, io->devices["/fake/video0"].openCount);
    EXPECT_FALSE(io->devices["/fake/video0"].streaming);
}

// A frame callback that destroys its own window, as a host that deactivates
// the camera from its frame event does.
HWND windowToDestroy = 0;
LRESULT DestroyOwnWindow(HWND window, VIDEOHDR*)
{
    ++windowToDestroy;
    DestroyWindow(window);
    return 1;
}

TEST_F(AviCapWindowTest, AWindowDestroyedFromItsOwnFrameCallbackStopsCleanly)
{
    Create(std::make_shared<TestCameraList>());
    ASSERT_EQ(capDriverConnect(handle, 0), 1);
    capSetCallbackOnFrame(handle, &DestroyOwnWindow);
    capPreviewRate(handle, 5);
    // SetUp does not clear this count, so it is set back before the preview can call.
    windowToDestroy = 0;
    ASSERT_EQ(capPreview(handle, 1), 1);
    // Gives up the fixture's share, so the object is not kept alive from here when the callback
    // destroys the window in the middle of delivering a frame.
    window.reset();
    EXPECT_TRUE(RunEventLoopUntil([] { return windowToDestroy > 0; }));
    // Gives a timer left running by the destroyed window time to fire; a further call would raise
    // the count above 1.
    RunTimerTurns(5, 5);
    EXPECT_EQ(windowToDestroy, 1U);
    EXPECT_EQ(WindowFromHandle(handle), nullptr);
    handle = 0;
}
} // namespace
