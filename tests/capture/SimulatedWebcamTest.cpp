// The V4L2 driver over the system's own calls (V4l2Io::System(): libv4l2,
// its buffer mapping and libv4lconvert's conversion to BGR24) and a UVC webcam
// simulated below libv4l2 (SimulatedWebcam): each format and size, the sizes
// offered, the brightness, a webcam pulled out and plugged in again, and the
// quiet look for it while it is away.

#include "SimulatedWebcam.h"

#include "EventLoop.h"
#include "ScratchFolder.h"
#include "StandardErrorCapture.h"
#include "TestPeers.h"
#include "capture/AviCapWindow.h"
#include "capture/V4l2Driver.h"
#include "capture/V4l2DriverList.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <ostream>

namespace {
using Mode = SimulatedWebcam::Mode;
using Square = SimulatedWebcam::PatternSquare;

const std::string NoSuchDeviceLine = "libv4l2: error getting capabilities: No such device";

class SimulatedWebcamTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string refusal = SimulatedWebcam::InstallPlugin();
        ASSERT_EQ(refusal, "") << "the simulated webcam needs its libv4l2 plugin";
    }

    std::string Node(const char* name) const { return folder.Path().string() + "/" + name; }

    // Opens the webcam with the program's driver through libv4l2; fails the
    // test (null) when it does not open.
    std::unique_ptr<V4l2Driver> OpenDriver(
        const std::string& path, FrameSize size = V4l2Driver::DefaultFrameSize)
    {
        std::string error;
        std::unique_ptr<V4l2Driver> driver = V4l2Driver::Open(V4l2Io::System(), path, error, size);
        EXPECT_NE(driver, nullptr) << error;
        return driver;
    }

    // The next frame the driver reads, within a generous limit (the webcam
    // sends 30 a second).
    static Bitmap NextFrame(CaptureDriver& driver)
    {
        Bitmap frame;
        for (int attempt = 0; attempt < 500; ++attempt) {
            const FrameResult result = driver.ReadFrame(frame, 20);
            if (result == FrameResult::NewFrame)
                return frame;
            if (result == FrameResult::Failed) {
                ADD_FAILURE() << "the webcam failed: " << driver.FailureText();
                return {};
            }
            ::usleep(10000);
        }
        ADD_FAILURE() << "no frame within 10 s";
        return {};
    }

    ScratchFolder folder;
};

// The grey pixels of the pattern, which come through YUYV exactly: how many
// differ from the pattern (shifted, brightened) and the first that does.
struct GreyCheck {
    long differing = 0;
    std::string first;
};

GreyCheck CompareGreys(const Bitmap& frame, int shift, int brightness)
{
    GreyCheck check;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* pixel = frame.ScanLine(y);
        for (int x = 0; x < frame.width; ++x, pixel += 3) {
            const int grey = SimulatedWebcam::PatternGrey(frame.width, frame.height, x, y, shift);
            if (grey < 0)
                continue;
            const int expected = std::clamp(grey + brightness, 0, 255);
            if (pixel[0] != expected || pixel[1] != expected || pixel[2] != expected) {
                if (check.differing++ == 0)
                    check.first = "(" + std::to_string(x) + ", " + std::to_string(y)
                        + "): " + std::to_string(pixel[2]) + "," + std::to_string(pixel[1]) + ","
                        + std::to_string(pixel[0]) + " instead of " + std::to_string(expected);
            }
        }
    }
    return check;
}

// How far the frame's grey pixels are from the pattern's, on average.
double MeanGreyError(const Bitmap& frame, int shift)
{
    return SimulatedWebcam::PatternError(
        frame.width, frame.height,
        [&](int x, int y) {
            const std::uint8_t* pixel = frame.ScanLine(y) + x * 3;
            return (pixel[0] + pixel[1] + pixel[2]) / 3;
        },
        shift);
}

// The middle of a square of the pattern, as blue, green, red.
const std::uint8_t* SquareMiddle(const Bitmap& frame, Square square)
{
    const int side = frame.width / 8 / 2 * 2;
    const int x = square == Square::Red ? side + side / 2 : frame.width - side - side / 2;
    const int y = frame.height / 8 + side / 2;
    EXPECT_EQ(SimulatedWebcam::PatternSquareAt(frame.width, frame.height, x, y), square);
    return frame.ScanLine(y) + x * 3;
}

void ExpectColouredSquares(const Bitmap& frame)
{
    const std::uint8_t* red = SquareMiddle(frame, Square::Red);
    EXPECT_GT(red[2], 220) << "red";
    EXPECT_LT(std::max(red[0], red[1]), 35) << "red";
    const std::uint8_t* blue = SquareMiddle(frame, Square::Blue);
    EXPECT_GT(blue[0], 220) << "blue";
    EXPECT_LT(std::max(blue[1], blue[2]), 35) << "blue";
}

// The largest and the mean difference of the frame's samples from djpeg's
// decoding of the same JPEG bytes.
std::pair<int, double> DifferenceFromDjpeg(
    const Bitmap& frame, const std::vector<std::uint8_t>& jpeg, const std::string& scratch)
{
    const std::string file = scratch + "/frame.jpg";
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out == nullptr)
            return { 255, 255 };
        std::fwrite(jpeg.data(), 1, jpeg.size(), out);
        std::fclose(out);
    }
    const PnmPicture reference = DecodeWithDjpeg(QString::fromStdString(file));
    EXPECT_EQ(reference.width, frame.width);
    EXPECT_EQ(reference.height, frame.height);
    if (reference.width != frame.width || reference.height != frame.height || reference.channels != 3)
        return { 255, 255 };
    int largest = 0;
    double total = 0;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* pixel = frame.ScanLine(y);
        for (int x = 0; x < frame.width; ++x, pixel += 3) {
            const std::uint8_t* rgb = &reference.samples[(static_cast<std::size_t>(y) * frame.width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const int difference = std::abs(pixel[2 - c] - rgb[c]);
                largest = std::max(largest, difference);
                total += difference;
            }
        }
    }
    return { largest, total / (3.0 * frame.width * frame.height) };
}

struct FormatCase {
    const char* name;
    std::uint32_t pixelFormat;
    FrameSize size;
    // The webcam offers Motion JPEG only: with YUYV at the same size on offer,
    // libv4lconvert takes YUYV, the cheaper to convert.
    bool jpegOnly;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimulatedWebcamFormats : public SimulatedWebcamTest, public testing::WithParamInterface<FormatCase> { };

TEST_P(SimulatedWebcamFormats, EachFormatAndSizeGivesTheFrameTheWebcamSent)
{
    const FormatCase& c = GetParam();
    SimulatedWebcam::Options options;
    if (c.jpegOnly)
        std::erase_if(options.modes, [](const Mode& mode) { return mode.pixelFormat != V4L2_PIX_FMT_MJPEG; });
    const int shift = 57;
    SimulatedWebcam webcam(
        Node("video0"), [&](int w, int h) { return SimulatedWebcam::Pattern(w, h, shift); }, options);
    const std::unique_ptr<V4l2Driver> driver = OpenDriver(webcam.Path(), c.size);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->Name(), "Webcam simulée");
    EXPECT_EQ(driver->BusInfo(), "usb-0000:00:14.0-3");
    EXPECT_EQ(driver->CurrentFrameSize(), c.size);
    const std::optional<Mode> streamed = webcam.StreamedMode();
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->pixelFormat, c.pixelFormat) << "the source format libv4lconvert chose";
    EXPECT_EQ(FrameSize({ static_cast<int>(streamed->width), static_cast<int>(streamed->height) }), c.size);

    const Bitmap frame = NextFrame(*driver);
    ASSERT_EQ(frame.width, c.size.width);
    ASSERT_EQ(frame.height, c.size.height);
    ExpectColouredSquares(frame);
    if (c.pixelFormat == V4L2_PIX_FMT_YUYV) {
        const GreyCheck greys = CompareGreys(frame, shift, 0);
        EXPECT_EQ(greys.differing, 0) << "first at " << greys.first;
    } else {
        // libv4lconvert's decoding beside djpeg's of the very bytes sent.
        const auto [largest, mean] = DifferenceFromDjpeg(frame, webcam.SceneBytes(*streamed), folder.Path());
        // (The same libjpeg decodes both here; another build of it may
        // round its upsampling differently.)
        EXPECT_LE(largest, 2);
        EXPECT_LT(mean, 0.5);
        // And the picture the webcam saw, within JPEG's error.
        EXPECT_LT(MeanGreyError(frame, shift), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(UvcModes, SimulatedWebcamFormats,
    testing::Values(FormatCase { "Yuyv640x480", V4L2_PIX_FMT_YUYV, { 640, 480 }, false },
        FormatCase { "Yuyv320x240", V4L2_PIX_FMT_YUYV, { 320, 240 }, false },
        FormatCase { "Mjpeg640x480", V4L2_PIX_FMT_MJPEG, { 640, 480 }, true },
        FormatCase { "Mjpeg1280x720", V4L2_PIX_FMT_MJPEG, { 1280, 720 }, false },
        FormatCase { "Mjpeg1920x1080", V4L2_PIX_FMT_MJPEG, { 1920, 1080 }, false }),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });
} // namespace

namespace {
TEST_F(SimulatedWebcamTest, TheSizesOfEveryFormatAreOfferedAndTheLargestStreamsInMotionJpeg)
{
    SimulatedWebcam webcam(Node("video0"), [](int w, int h) { return SimulatedWebcam::Pattern(w, h); });
    const std::unique_ptr<V4l2Driver> driver = OpenDriver(webcam.Path());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->FrameSizes(),
        (std::vector<FrameSize> { { 320, 240 }, { 640, 480 }, { 1280, 720 }, { 1920, 1080 } }));
    EXPECT_EQ(driver->CurrentFrameSize(), (FrameSize { 640, 480 }));

    std::string error;
    ASSERT_TRUE(driver->SetFrameSize({ 1920, 1080 }, error)) << error;
    EXPECT_EQ(driver->CurrentFrameSize(), (FrameSize { 1920, 1080 }));
    ASSERT_TRUE(webcam.StreamedMode().has_value());
    EXPECT_EQ(webcam.StreamedMode()->pixelFormat, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    const Bitmap frame = NextFrame(*driver);
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    EXPECT_LT(MeanGreyError(frame, 0), 2.0);
}

TEST_F(SimulatedWebcamTest, TheBrightnessIsTheDevicesAndShowsInTheFrames)
{
    const int shift = 11;
    SimulatedWebcam webcam(
        Node("video0"), [&](int w, int h) { return SimulatedWebcam::Pattern(w, h, shift); });
    const std::unique_ptr<V4l2Driver> driver = OpenDriver(webcam.Path());
    ASSERT_NE(driver, nullptr);
    const std::vector<DriverControl> controls = driver->Controls();
    ASSERT_EQ(controls.size(), 1u);
    const DriverControl& brightness = controls.front();
    EXPECT_EQ(brightness.id, static_cast<std::uint32_t>(V4L2_CID_BRIGHTNESS));
    EXPECT_EQ(brightness.name, "Brightness");
    EXPECT_EQ(brightness.kind, DriverControl::Kind::Integer);
    EXPECT_EQ(std::tuple(brightness.minimum, brightness.maximum, brightness.defaultValue, brightness.value),
        std::tuple(-64, 64, 0, 0));

    std::string error;
    ASSERT_TRUE(driver->SetControl(V4L2_CID_BRIGHTNESS, 20, error)) << error;
    EXPECT_EQ(webcam.Brightness(), 20);
    EXPECT_EQ(driver->Controls().front().value, 20);
    EXPECT_FALSE(driver->SetControl(V4L2_CID_BRIGHTNESS, 65, error)) << "beyond the range";
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(webcam.Brightness(), 20);

    // Frames taken before the change may still be queued: the brightened
    // one comes within a few.
    GreyCheck greys;
    for (int frame = 0; frame < 100; ++frame) {
        greys = CompareGreys(NextFrame(*driver), shift, 20);
        if (greys.differing == 0)
            break;
    }
    EXPECT_EQ(greys.differing, 0) << "first at " << greys.first;
}

struct ComebackCase {
    const char* name;
    const char* node; // where it comes back
    bool sameBus; // plugged into the same port
};

void PrintTo(const ComebackCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimulatedWebcamComeback : public SimulatedWebcamTest,
                                public testing::WithParamInterface<ComebackCase> { };

// Pulled out while streaming at 320x240: the driver fails for good, its
// reopener finds nothing while the webcam is away and says nothing on standard
// error, then finds it at its port (under its node or another) at that size,
// showing what the webcam sees now, not a frame from before.
TEST_P(SimulatedWebcamComeback, AWebcamPulledOutIsFoundAgainQuietlyAtItsSize)
{
    const ComebackCase& c = GetParam();
    const int before = 23;
    const int after = 150;
    auto webcam = std::make_unique<SimulatedWebcam>(
        Node("video0"), [&](int w, int h) { return SimulatedWebcam::Pattern(w, h, before); });
    std::unique_ptr<V4l2Driver> driver = OpenDriver(webcam->Path(), { 320, 240 });
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(CompareGreys(NextFrame(*driver), before, 0).differing, 0);

    const StandardErrorCapture standardError;
    webcam->Unplug();
    Bitmap frame;
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::Failed);
    EXPECT_NE(driver->FailureText().find("Webcam simulée ne répond plus"), std::string::npos)
        << driver->FailureText();
    const DriverReopener reopen = driver->Reopener();
    ASSERT_TRUE(reopen);
    driver.reset();
    const std::string atTheLoss = standardError.Text();

    const std::uint32_t openedBefore = webcam->Opened();
    for (int look = 0; look < 3; ++look) {
        std::string error;
        EXPECT_EQ(reopen(error), nullptr) << "away";
        EXPECT_EQ(error, "Webcam simulée n'est pas encore revenue");
    }
    EXPECT_EQ(standardError.Text(), atTheLoss) << "nothing said while it is away";
    EXPECT_GE(webcam->Opened(), openedBefore + 3) << "each look asked libv4l2, which asked the webcam";

    // What libv4l2 would say at every look, asked to open the node itself.
    EXPECT_EQ(v4l2_open(webcam->Path().c_str(), O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(standardError.Text(), atTheLoss + NoSuchDeviceLine + "\n");

    webcam->Show([&](int w, int h) { return SimulatedWebcam::Pattern(w, h, after); });
    if (c.sameBus) {
        webcam->Plug(Node(c.node));
    } else {
        // Another webcam, on another port, at the node it had.
        webcam.reset();
        SimulatedWebcam::Options other;
        other.busInfo = "usb-0000:00:14.0-4";
        webcam = std::make_unique<SimulatedWebcam>(
            Node(c.node), [&](int w, int h) { return SimulatedWebcam::Pattern(w, h, after); }, other);
    }
    std::string error;
    const std::unique_ptr<CaptureDriver> back = reopen(error);
    if (!c.sameBus) {
        EXPECT_EQ(back, nullptr) << "another camera is not taken";
        return;
    }
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->CurrentFrameSize(), (FrameSize { 320, 240 }));
    const GreyCheck greys = CompareGreys(NextFrame(*back), after, 0);
    EXPECT_EQ(greys.differing, 0) << "the scene of now, first difference at " << greys.first;
    EXPECT_EQ(back->Controls().front().value, 0) << "the device's own default again";
}

INSTANTIATE_TEST_SUITE_P(Unplugged, SimulatedWebcamComeback,
    testing::Values(ComebackCase { "AtItsOwnNode", "video0", true },
        ComebackCase { "UnderAnotherNode", "video3", true },
        ComebackCase { "AnotherPortIsAnotherCamera", "video0", false }),
    [](const testing::TestParamInfo<ComebackCase>& info) { return std::string(info.param.name); });
} // namespace

namespace {
// A grab right after the size changed (the format dialog) must not hand out
// the frame from before: with a webcam whose new stream takes a while to give
// its first frame, the window answers no frame until one of the new size came.
TEST_F(SimulatedWebcamTest, AGrabAfterTheSizeChangedGivesNoFrameOfTheOldSize)
{
    SimulatedWebcam::Options options;
    options.firstFrameDelayMs = 300;
    SimulatedWebcam webcam(
        Node("video0"), [](int w, int h) { return SimulatedWebcam::Pattern(w, h); }, options);
    const auto window = std::make_shared<AviCapWindow>(V4l2DriverList::Device(webcam.Path()));
    ASSERT_EQ(window->WindowProc(WM_CAP_DRIVER_CONNECT, 0, 0), 1);
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->WindowProc(WM_CAP_GRAB_FRAME_NOSTOP, 0, 0) == 1; }));
    EXPECT_EQ(window->Picture().width, 640);

    std::string error;
    ASSERT_TRUE(window->Driver()->SetFrameSize({ 1920, 1080 }, error)) << error;
    EXPECT_EQ(window->WindowProc(WM_CAP_GRAB_FRAME_NOSTOP, 0, 0), 0)
        << "the 640 x 480 frame is not the picture";
    const std::string file = folder.File("grab.bmp");
    EXPECT_EQ(window->WindowProc(WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(file.c_str())), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));

    ASSERT_TRUE(RunEventLoopUntil([&] { return window->WindowProc(WM_CAP_GRAB_FRAME_NOSTOP, 0, 0) == 1; }));
    EXPECT_EQ(window->Picture().width, 1920);
    EXPECT_EQ(window->Picture().height, 1080);
    window->Destroyed();
}
} // namespace

namespace {
// A device node that is no webcam, or no node at all, is refused with the
// reason and nothing from libv4l2 or its plugins on standard error (they
// print a line or two for each such node they open).
TEST(V4l2SystemCalls, ANodeThatIsNoWebcamIsRefusedWithoutAWordOnStandardError)
{
    struct Case {
        std::string path;
        int errorNumber;
    };
    for (const Case& c : { Case { "/dev/null", ENOTTY }, Case { "/nonexistent/video0", ENOENT } }) {
        SCOPED_TRACE(c.path);
        const StandardErrorCapture standardError;
        v4l2_capability capability {};
        errno = 0;
        EXPECT_EQ(V4l2Io::System()->QueryCapability(c.path, capability), -1);
        EXPECT_EQ(errno, c.errorNumber);
        std::string error;
        EXPECT_EQ(V4l2Driver::Open(V4l2Io::System(), c.path, error), nullptr);
        EXPECT_EQ(error, c.path + " : " + std::strerror(c.errorNumber));
        EXPECT_EQ(standardError.Text(), "");
    }
}
} // namespace

namespace {
TEST_F(SimulatedWebcamTest, TheWebcamsOfAFolderAreListedInTheOrderOfTheirNumbers)
{
    SimulatedWebcam::Options second;
    second.card = "Deuxième webcam";
    second.busInfo = "usb-0000:00:14.0-7";
    const auto scene = [](int w, int h) { return SimulatedWebcam::Pattern(w, h); };
    const SimulatedWebcam tenth(Node("video10"), scene, second);
    const SimulatedWebcam first(Node("video2"), scene);
    const auto list = V4l2DriverList::Folder(folder.Path().string());
    EXPECT_EQ(list->DevicePaths(), (std::vector<std::string> { Node("video2"), Node("video10") }));
    std::string error;
    const std::unique_ptr<CaptureDriver> driver = list->Open(1, error);
    ASSERT_NE(driver, nullptr) << error;
    EXPECT_EQ(driver->Name(), "Deuxième webcam");
}
} // namespace
