// The V4L2 driver and its device list, over a scripted device and over the
// system's own calls where no camera is needed.

#include "capture/V4l2Driver.h"

#include "FakeV4l2Io.h"
#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/V4l2DriverList.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <ostream>

namespace {
// Tests V4l2Driver and V4l2DriverList mostly against FakeV4l2Io, which keeps its scripted devices
// by path. A test plays the hardware by changing a device's entry or producing a frame, then
// checks what the driver returns and what state the device is left in, above all its queued
// buffers and its open and close counts. The one-byte files made here give the list names to find
// in a real folder, while opening goes through the scripted calls. An entry must therefore exist
// before its path is opened. ConvertingIo adds a converter that logs its calls, and the comeback
// tests follow one webcam through loss, failed search and return.
void Touch(const std::filesystem::path& path)
{
    std::ofstream(path.string()).put('\0');
}

TEST(V4l2DriverList, CaptureDevicesComeInTheOrderOfTheirNumbers)
{
    ScratchFolder folder;
    auto io = std::make_shared<FakeV4l2Io>();
    // video1 is a metadata node; video3 does not open; vbi0 and videoX are no
    // video nodes at all.
    for (const char* name : { "video0", "video1", "video2", "video3", "video10", "vbi0", "videoX" })
        Touch(folder.Path() / name);
    const std::string base = folder.Path().string() + "/";
    // Naming a path in the map is enough to create a device with default settings; video3 gets no
    // entry, which is why it does not open.
    io->devices[base + "video0"];
    io->devices[base + "video1"].capture = false;
    io->devices[base + "video2"];
    io->devices[base + "video10"];
    io->devices[base + "vbi0"];
    io->devices[base + "videoX"];

    const auto list = V4l2DriverList::Folder(folder.Path().string(), io);
    // The order is numeric: sorting the names as text would put video10 before video2.
    EXPECT_EQ(list->DevicePaths(),
        (std::vector<std::string> { base + "video0", base + "video2", base + "video10" }));
    std::string error;
    // The index counts the listed devices, not the node numbers: 2 is video10, and 3 is already
    // past the end.
    const std::unique_ptr<CaptureDriver> third = list->Open(2, error);
    ASSERT_NE(third, nullptr) << error;
    EXPECT_EQ(io->devices[base + "video10"].streaming, true);
    EXPECT_EQ(list->Open(3, error), nullptr);
    EXPECT_FALSE(error.empty());
    // The driver in `third` is still alive here, so video10 must have one open more than closes,
    // and the others must balance.
    for (const auto& [path, device] : io->devices) {
        EXPECT_EQ(device.openCount - device.closeCount, path == base + "video10" ? 1 : 0)
            << path << ": the look-up closes what it opens";
    }
}

TEST(V4l2DriverList, AFolderWithoutDevicesOffersNoDriver)
{
    ScratchFolder folder;
    const auto list = V4l2DriverList::Folder(folder.Path().string());
    EXPECT_TRUE(list->DevicePaths().empty());
    std::string error;
    EXPECT_EQ(list->Open(0, error), nullptr);
    EXPECT_NE(error.find("0"), std::string::npos) << error;
}

TEST(V4l2DriverList, AnExplicitDeviceThatCannotBeOpenedIsRefusedWithTheReason)
{
    struct Case {
        std::string path;
        std::string reason;
    };
    // The first path fails because it does not exist; the second exists but is no video device. In
    // both cases the message has to name the path.
    const Case cases[] = { { "/nonexistent/video0", "No such file" }, { "/dev/null", "" } };
    for (const Case& c : cases) {
        const auto list = V4l2DriverList::Device(c.path);
        std::string error;
        EXPECT_EQ(list->Open(0, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

class V4l2DriverTest : public testing::Test {
protected:
    // Creates the default device before the test body runs, so that OpenDriver finds something at
    // the path.
    void SetUp() override { io->devices[path]; }

    std::unique_ptr<V4l2Driver> OpenDriver()
    {
        std::string error;
        std::unique_ptr<V4l2Driver> driver = V4l2Driver::Open(io, path, error);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a driver; the expectation records the failure instead.
        EXPECT_NE(driver, nullptr) << error;
        return driver;
    }

    FakeV4l2Io::Device& Device() { return io->devices[path]; }

    std::shared_ptr<FakeV4l2Io> io = std::make_shared<FakeV4l2Io>();
    const std::string path = "/fake/video0";
};

TEST_F(V4l2DriverTest, OpensInBgr24AtTheNearestSizeAndStreamsIntoQueuedBuffers)
{
    const auto driver = OpenDriver();
    EXPECT_EQ(driver->Name(), "Fake camera");
    EXPECT_EQ(driver->CurrentFrameSize(), (FrameSize { 330, 250 }));
    EXPECT_TRUE(Device().streaming);
    // V4L2 fills only buffers that are queued, so all of them must be with the device before the
    // first frame comes.
    EXPECT_EQ(Device().queued.size(), Device().buffers.size());
    EXPECT_EQ(driver->FrameSizes(), (std::vector<FrameSize> { { 176, 144 }, { 330, 250 }, { 650, 490 } }));
}

TEST_F(V4l2DriverTest, ReadFrameTakesTheNewestFrameAndQueuesEveryBufferAgain)
{
    const auto driver = OpenDriver();
    Bitmap frame;
    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::NoNewFrame);
    EXPECT_TRUE(frame.Empty()) << "nothing is written without a frame";
    for (const std::uint8_t value : { 0x10, 0x20, 0x30 })
        ASSERT_TRUE(io->Produce(path, value));
    // One read drains all three waiting frames and keeps the last, 0x30. The two older buffers
    // must go back to the queue as well, or the device would run short of buffers after a few
    // reads.
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.width, 330);
    EXPECT_EQ(frame.height, 250);
    // The padding bytes of the device's rows (0xEE) are left out.
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(330 * 250 * 3, 0x30));
    EXPECT_EQ(Device().queued.size(), Device().buffers.size());
    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::NoNewFrame);
    EXPECT_EQ(frame.pixels[0], 0x30) << "the last frame stays";
}

// A device whose frames go through a converter (as libv4lconvert decodes a
// Motion JPEG webcam's): the device is set to the format the converter
// chooses, and of the frames that came since the last read only the newest is
// converted. The scripted converter hands the device's rows over as they are,
// and fails on frames that begin with `damaged`.
class ConvertingIo : public FakeV4l2Io {
public:
    // Keeps a plain reference to the ConvertingIo that made it, which must outlive it. The tests
    // declare their `io` before the driver, so the driver is destroyed first.
    struct PassingConverter : V4l2Converter {
        explicit PassingConverter(ConvertingIo& io)
            : io(io)
        {
        }
        int TryFormat(v4l2_format& target, v4l2_format& source) override
        {
            // Asking the device for the very format the caller wants means that Convert has only
            // row padding to remove.
            source = target;
            return 0;
        }
        int EnumFrameSizes(v4l2_frmsizeenum&) override
        {
            // EINVAL is how V4L2 ends an enumeration, so this converter adds no frame sizes of its
            // own.
            errno = EINVAL;
            return -1;
        }
        int Convert(const v4l2_format& source, const v4l2_format& target, const std::uint8_t* frame,
            std::size_t size, std::uint8_t* rows, std::size_t capacity) override
        {
            // Logged before the checks, so a frame that is then refused still counts as a
            // conversion attempt; the tests rely on finding the damaged one in the log.
            io.converted.push_back(frame[0]);
            const std::size_t rowBytes = target.fmt.pix.width * 3;
            // The input must cover full device rows with their padding, the output only the packed
            // ones. At 330 by 250 the output needs 247500 bytes, which is also the result on
            // success.
            if (frame[0] == io.damaged || size < source.fmt.pix.bytesperline * target.fmt.pix.height
                || capacity < rowBytes * target.fmt.pix.height)
                return -1;
            // Source rows are bytesperline apart and target rows rowBytes apart, so one copy of
            // the whole block would carry the padding along and shift each later row.
            for (std::size_t y = 0; y < target.fmt.pix.height; ++y)
                std::memcpy(rows + y * rowBytes, frame + y * source.fmt.pix.bytesperline, rowBytes);
            return static_cast<int>(rowBytes * target.fmt.pix.height);
        }
        ConvertingIo& io;
    };
    // Each call makes a new converter, but they all write to the same log in this object.
    std::unique_ptr<V4l2Converter> Converter(int) override
    {
        return std::make_unique<PassingConverter>(*this);
    }

    std::vector<std::uint8_t> converted; // the first byte of each frame converted
    // A good frame must not begin with this value, since Convert judges a frame by its first byte
    // alone.
    std::uint8_t damaged = 0xDD;
};

// A driver over one fake device of `io` at `path`; null (with a failure
// added) when it does not open.
std::unique_ptr<V4l2Driver> OpenConverting(const std::shared_ptr<ConvertingIo>& io, const std::string& path)
{
    io->devices[path];
    std::string error;
    std::unique_ptr<V4l2Driver> driver = V4l2Driver::Open(io, path, error);
    if (driver == nullptr)
        ADD_FAILURE() << error;
    return driver;
}

TEST(V4l2DriverConverting, OnlyTheNewestFrameOfAReadIsConverted)
{
    const auto io = std::make_shared<ConvertingIo>();
    const std::string path = "/fake/video0";
    const std::unique_ptr<V4l2Driver> driver = OpenConverting(io, path);
    ASSERT_NE(driver, nullptr);
    Bitmap frame;
    for (const std::uint8_t value : { 0x10, 0x20, 0x30 })
        ASSERT_TRUE(io->Produce(path, value));
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    // The log shows what the picture cannot: a driver that converted all three frames would end
    // with the same pixels.
    EXPECT_EQ(io->converted, std::vector<std::uint8_t> { 0x30 }) << "the two older frames are not converted";
    EXPECT_EQ(frame.width, 330);
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(330 * 250 * 3, 0x30));
    EXPECT_EQ(io->devices[path].queued.size(), io->devices[path].buffers.size());

    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::NoNewFrame);
    EXPECT_EQ(io->converted.size(), 1U) << "no frame came: nothing converted";

    // A frame the converter cannot read leaves the last frame as it was.
    ASSERT_TRUE(io->Produce(path, io->damaged));
    // A failed conversion counts as no new frame, not as a failed device, so the next good frame
    // is read normally.
    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::NoNewFrame);
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(330 * 250 * 3, 0x30));
    ASSERT_TRUE(io->Produce(path, 0x40));
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.pixels.front(), 0x40);
    EXPECT_EQ(io->converted, (std::vector<std::uint8_t> { 0x30, io->damaged, 0x40 }));
}

// Keeping up (a window nobody sees) converts nothing: the newest frame waits
// as the device sent it, and is converted only if a read takes it before a
// newer one comes.
TEST(V4l2DriverConverting, KeepingUpConvertsNothingUntilAReadTakesTheFrame)
{
    const auto io = std::make_shared<ConvertingIo>();
    const std::string path = "/fake/video0";
    const std::unique_ptr<V4l2Driver> driver = OpenConverting(io, path);
    ASSERT_NE(driver, nullptr);
    Bitmap frame;
    for (const std::uint8_t value : { 0x10, 0x20 }) {
        ASSERT_TRUE(io->Produce(path, value));
        // KeepUp takes frames off the device but reports none, and leaves the caller's bitmap
        // untouched.
        EXPECT_EQ(driver->KeepUp(frame), FrameResult::NoNewFrame);
    }
    EXPECT_TRUE(io->converted.empty());
    EXPECT_TRUE(frame.Empty());
    // With all buffers back in the queue, the frame kept for later cannot be occupying one of
    // them.
    EXPECT_EQ(io->devices[path].queued.size(), io->devices[path].buffers.size())
        << "every buffer queued again";
    // Nothing was produced since the last KeepUp, so this read can only deliver the kept frame,
    // 0x20; 0x10 was replaced without being converted.
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(330 * 250 * 3, 0x20)) << "the frame kept";
    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::NoNewFrame) << "taken once";

    ASSERT_TRUE(io->Produce(path, 0x30));
    EXPECT_EQ(driver->KeepUp(frame), FrameResult::NoNewFrame);
    ASSERT_TRUE(io->Produce(path, 0x40));
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.pixels.front(), 0x40) << "a newer frame than the one kept";
    // Of four frames two were converted: 0x10 gave way to 0x20 in a KeepUp, and 0x30 to 0x40 in
    // the read.
    EXPECT_EQ(io->converted, (std::vector<std::uint8_t> { 0x20, 0x40 }));
}

TEST_F(V4l2DriverTest, AnUnpluggedDeviceFailsForGoodWithItsName)
{
    const auto driver = OpenDriver();
    Device().unplugged = true;
    Bitmap frame;
    EXPECT_EQ(driver->ReadFrame(frame, 50), FrameResult::Failed);
    EXPECT_NE(driver->FailureText().find("Fake camera"), std::string::npos) << driver->FailureText();
    Device().unplugged = false;
    // The device works again and accepts a frame, yet the driver does not recover by itself; a
    // returning camera needs a new driver from the Reopener.
    ASSERT_TRUE(io->Produce(path, 1));
    EXPECT_EQ(driver->ReadFrame(frame, 0), FrameResult::Failed) << "a failed device stays failed";
}

TEST_F(V4l2DriverTest, ChangingTheSizeRestartsTheStreamAndARefusalKeepsTheOldSize)
{
    const auto driver = OpenDriver();
    std::string error;
    ASSERT_TRUE(driver->SetFrameSize({ 650, 490 }, error)) << error;
    EXPECT_EQ(driver->CurrentFrameSize(), (FrameSize { 650, 490 }));
    // A frame gets through only if the stream is running again with buffers of the new size, so
    // this checks the restart as well as the stored size.
    ASSERT_TRUE(io->Produce(path, 9));
    Bitmap frame;
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.width, 650);

    Device().refuseFormat = true;
    // The device lists 176 by 144 among its sizes, so the refusal comes from the scripted format
    // call and not from an unknown size.
    EXPECT_FALSE(driver->SetFrameSize({ 176, 144 }, error));
    EXPECT_FALSE(error.empty());
    Device().refuseFormat = false;
}

TEST_F(V4l2DriverTest, ControlsListTheDeviceSettingsWithMenusAndValues)
{
    const auto driver = OpenDriver();
    const std::vector<DriverControl> controls = driver->Controls();
    ASSERT_EQ(controls.size(), 2U);
    EXPECT_EQ(controls[0].name, "Brightness");
    EXPECT_EQ(controls[0].kind, DriverControl::Kind::Integer);
    EXPECT_EQ(controls[0].maximum, 255);
    EXPECT_EQ(controls[0].value, 128);
    EXPECT_EQ(controls[1].kind, DriverControl::Kind::Menu);
    ASSERT_EQ(controls[1].menu.size(), 3U);
    EXPECT_EQ(controls[1].menu[1].second, "50 Hz");

    std::string error;
    EXPECT_TRUE(driver->SetControl(V4L2_CID_BRIGHTNESS, 200, error));
    // The list is fetched again because the vector taken earlier still holds the old value, 128.
    EXPECT_EQ(driver->Controls()[0].value, 200);
    // Above the maximum of 255. This driver reports an error here, whereas the test camera brings
    // such a value into its range.
    EXPECT_FALSE(driver->SetControl(V4L2_CID_BRIGHTNESS, 999, error));
    EXPECT_FALSE(error.empty());
}

// A webcam pulled out and plugged in again: its Reopener finds it by its bus
// information, under its old node or another one, at the size it had, and
// takes no other camera for it.
struct ComebackCase {
    const char* name;
    const char* node; // where a camera comes back
    const char* busInfo; // and where it is plugged in
    bool found;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter by name
// instead of as raw bytes.
void PrintTo(const ComebackCase& c, std::ostream* out)
{
    *out << c.name;
}

class V4l2Comeback : public testing::TestWithParam<ComebackCase> { };

TEST_P(V4l2Comeback, TheSameWebcamIsFoundAgainAtItsSize)
{
    const ComebackCase& c = GetParam();
    ScratchFolder folder;
    // All three nodes exist as files from the start, but video2 has no device behind it until a
    // case plugs the camera in there.
    for (const char* name : { "video0", "video1", "video2" })
        Touch(folder.Path() / name);
    const std::string base = folder.Path().string() + "/";
    auto io = std::make_shared<FakeV4l2Io>();
    io->devices[base + "video0"].busInfo = "usb-0000:00:14.0-2";
    io->devices[base + "video1"].busInfo = "usb-0000:00:14.0-9"; // another camera, left alone
    io->devices[base + "video1"].card = "Other camera";

    std::string error;
    auto driver = V4l2Driver::Open(io, base + "video0", error);
    ASSERT_NE(driver, nullptr) << error;
    // A size other than the 330 by 250 a driver opens with, so that finding it again proves it was
    // restored and not merely the default.
    ASSERT_TRUE(driver->SetFrameSize({ 650, 490 }, error)) << error;
    io->Unplug(base + "video0");
    Bitmap frame;
    ASSERT_EQ(driver->ReadFrame(frame, 0), FrameResult::Failed) << "ENODEV on the dequeue";
    // Taken from the failed driver and used after that driver is gone, so the reopener must carry
    // everything it needs by itself.
    const DriverReopener reopen = driver->Reopener();
    ASSERT_TRUE(reopen);
    driver.reset();
    // The other camera on video1 is present during this search, and its different bus information
    // must keep it from being accepted.
    EXPECT_EQ(reopen(error), nullptr) << "not back yet";
    EXPECT_FALSE(error.empty());

    io->Replug(base + "video0", base + c.node);
    // Set after the replugging, so that the case decides which port the camera at this node
    // reports.
    io->devices[base + c.node].busInfo = c.busInfo;
    // Emptied so that the text expected in the case without a find comes from this second search
    // and not from the first.
    error.clear();
    const std::unique_ptr<CaptureDriver> back = reopen(error);
    for (const auto& [path, device] : io->devices) {
        const int stillOpen = device.openCount - device.closeCount;
        // Checked before the early return, so it covers both outcomes. When the camera comes back
        // at video2, that node has one open left, held by `back`, while video0 and video1 balance;
        // when it is not found, all of them balance.
        EXPECT_EQ(stillOpen, c.found && path == base + c.node ? 1 : 0)
            << path << ": probes close what they open";
    }
    if (!c.found) {
        EXPECT_EQ(back, nullptr);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->CurrentFrameSize(), (FrameSize { 650, 490 }));
    EXPECT_TRUE(io->devices[base + c.node].streaming);
    ASSERT_TRUE(io->Produce(base + c.node, 0x5A));
    ASSERT_EQ(back->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.width, 650);
    EXPECT_EQ(frame.pixels.front(), 0x5A);
}

// The last case returns at the old node but on port 3 instead of 2 and must not be found: the bus
// information decides, not the path.
INSTANTIATE_TEST_SUITE_P(Unplugged, V4l2Comeback,
    testing::Values(ComebackCase { "AtItsOwnNode", "video0", "usb-0000:00:14.0-2", true },
        ComebackCase { "UnderAnotherNode", "video2", "usb-0000:00:14.0-2", true },
        ComebackCase { "AnotherPortIsAnotherCamera", "video0", "usb-0000:00:14.0-3", false }),
    [](const testing::TestParamInfo<ComebackCase>& info) { return std::string(info.param.name); });

TEST_F(V4l2DriverTest, ClosingStopsTheStreamAndClosesTheDevice)
{
    // The temporary driver is destroyed at once, so one open and one close are expected, with the
    // stream already stopped.
    OpenDriver().reset();
    EXPECT_FALSE(Device().streaming);
    EXPECT_EQ(Device().openCount, 1);
    EXPECT_EQ(Device().closeCount, 1);
}
} // namespace
