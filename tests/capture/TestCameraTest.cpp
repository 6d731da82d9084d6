// The built-in test camera: deterministic frames, a subject that moves, the
// sizes of its format dialog and the settings of its source dialog.

#include "capture/TestCamera.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Checks the test camera by comparing the bytes of delivered bitmaps with pictures that the static
// RenderFrame draws for a known step, size and brightness. This works because a picture depends on
// those values alone, so a test can predict a frame by counting the reads before it. The byte
// count made here serves the movement and brightness tests; it walks the first bitmap's length, so
// both bitmaps must have the same size. The unplugging test drives a camera through a shared flag
// and follows its state into the one that replaces it.
std::size_t ChangedBytes(const Bitmap& a, const Bitmap& b)
{
    std::size_t changed = 0;
    for (std::size_t index = 0; index < a.pixels.size(); ++index)
        changed += a.pixels[index] != b.pixels[index] ? 1 : 0;
    return changed;
}

TEST(TestCamera, DeliversFrameAfterFrameOfTheScene)
{
    TestCamera camera;
    Bitmap frame;
    // Each successful read uses up one step, starting at 0, so the three reads give steps 0, 1 and
    // 2, and NextStep then names the first step not yet delivered.
    for (std::uint64_t step = 0; step < 3; ++step) {
        ASSERT_EQ(camera.ReadFrame(frame, 0), FrameResult::NewFrame);
        EXPECT_TRUE(frame.pixels == TestCamera::RenderFrame(step, 640, 480).pixels) << step;
    }
    EXPECT_EQ(camera.NextStep(), 3U);
}

TEST(TestCamera, TheSubjectMovesAndCanBeStopped)
{
    const Bitmap first = TestCamera::RenderFrame(10, 320, 240);
    const Bitmap next = TestCamera::RenderFrame(11, 320, 240);
    const Bitmap later = TestCamera::RenderFrame(40, 320, 240);
    EXPECT_GT(ChangedBytes(first, next), 0U);
    // Thirty steps move the disc well away: a large part of the picture differs.
    EXPECT_GT(ChangedBytes(first, later), first.pixels.size() / 20);

    TestCamera camera;
    std::string error;
    ASSERT_TRUE(camera.SetControl(TestCamera::MovingControl, 0, error));
    Bitmap a;
    Bitmap b;
    camera.ReadFrame(a, 0);
    camera.ReadFrame(b, 0);
    EXPECT_EQ(ChangedBytes(a, b), 0U) << "a still subject gives identical frames";
}

TEST(TestCamera, OffersItsSizesAndRefusesOthers)
{
    TestCamera camera;
    const std::vector<FrameSize> sizes = camera.FrameSizes();
    for (const FrameSize size : { FrameSize { 320, 240 }, FrameSize { 352, 288 }, FrameSize { 640, 480 },
             FrameSize { 1280, 720 }, FrameSize { 1920, 1080 } }) {
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size.width;
        std::string error;
        ASSERT_TRUE(camera.SetFrameSize(size, error));
        Bitmap frame;
        camera.ReadFrame(frame, 0);
        EXPECT_EQ(frame.width, size.width);
        EXPECT_EQ(frame.height, size.height);
        // Three bytes for each pixel and no padding between rows: 320 by 240 gives 230400 bytes.
        EXPECT_EQ(frame.pixels.size(), static_cast<std::size_t>(size.width) * size.height * 3);
    }
    std::string error;
    EXPECT_FALSE(camera.SetFrameSize({ 100, 100 }, error));
    EXPECT_FALSE(error.empty());
    // The refused size leaves the last accepted one in force, which is the final size of the loop.
    EXPECT_EQ(camera.CurrentFrameSize(), (FrameSize { 1920, 1080 }));
}

TEST(TestCamera, UnpluggedItFailsForGoodAndComesBackWithItsSizeSettingsAndScene)
{
    auto plugged = std::make_shared<bool>(true);
    // The lambda holds its own share of the flag, so flipping it reaches both this camera and the
    // one reopened later.
    TestCamera camera([plugged] { return *plugged; });
    std::string error;
    ASSERT_TRUE(camera.SetFrameSize({ 352, 288 }, error));
    ASSERT_TRUE(camera.SetControl(TestCamera::BrightnessControl, 20, error));
    Bitmap frame;
    ASSERT_EQ(camera.ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(camera.FailureText(), "");

    *plugged = false;
    EXPECT_EQ(camera.ReadFrame(frame, 0), FrameResult::Failed);
    EXPECT_EQ(camera.FailureText(), "Caméra de test Torvelle débranchée");
    const DriverReopener reopen = camera.Reopener();
    ASSERT_TRUE(reopen);
    EXPECT_EQ(reopen(error), nullptr);
    EXPECT_FALSE(error.empty());
    *plugged = true;
    EXPECT_EQ(camera.ReadFrame(frame, 0), FrameResult::Failed) << "a failed camera stays failed";

    const std::unique_ptr<CaptureDriver> back = reopen(error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(back->CurrentFrameSize(), (FrameSize { 352, 288 }));
    EXPECT_EQ(back->Controls()[0].value, 20);
    ASSERT_EQ(back->ReadFrame(frame, 0), FrameResult::NewFrame);
    // Step 0 was delivered before the unplugging and the failed reads used up no step, so the
    // reopened camera continues with step 1, at brightness 20.
    EXPECT_TRUE(frame.pixels == TestCamera::RenderFrame(1, 352, 288, 20).pixels) << "the scene goes on";
}

TEST(TestCamera, BrightnessLightensEveryPixelWithinItsRange)
{
    TestCamera camera;
    std::string error;
    ASSERT_TRUE(camera.SetControl(TestCamera::BrightnessControl, 500, error));
    EXPECT_EQ(camera.Controls()[0].value, 64) << "brought into its range";
    Bitmap bright;
    camera.ReadFrame(bright, 0);
    const Bitmap plain = TestCamera::RenderFrame(0, 640, 480);
    std::size_t darker = 0;
    // Equal bytes are allowed, since a byte already at 255 cannot rise; only a lower one counts as
    // darker.
    for (std::size_t index = 0; index < plain.pixels.size(); ++index)
        darker += bright.pixels[index] < plain.pixels[index] ? 1 : 0;
    EXPECT_EQ(darker, 0U);
    EXPECT_GT(ChangedBytes(bright, plain), plain.pixels.size() / 2);
    // A value out of range is brought to the limit and accepted, but an unknown control id is
    // refused.
    EXPECT_FALSE(camera.SetControl(99, 1, error));
}
} // namespace
