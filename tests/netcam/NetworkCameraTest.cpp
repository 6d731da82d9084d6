// The network camera as a capture driver: over scripted streams (the stale
// rule, no decoding for a window nobody sees, the failure shown without the
// login, the return in the background), and in a capture window over a real
// camera killed and started again.

#include "capture/NetworkCamera.h"

#include "CameraServers.h"
#include "EventLoop.h"
#include "capture/AviCapWindow.h"
#include "capture/AviCaptura.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/WindowManager.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// A stream that says what the test sets, and counts the frames taken.
struct ScriptedState {
    std::mutex mutex;
    NetworkStreamStatus status;
    int taken = 0;
    int opened = 0;
    int statusAsked = 0;
    // Frames come but none decodes (TakeNewest answers 0).
    bool undecodable = false;
    NetworkStreamRequest lastRequest;
};

class ScriptedStream : public NetworkStream {
public:
    explicit ScriptedStream(std::shared_ptr<ScriptedState> state)
        : state(std::move(state))
    {
    }
    NetworkStreamStatus Status() const override
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        ++state->statusAsked;
        return state->status;
    }
    std::uint64_t TakeNewest(NetworkPicture& picture) override
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        ++state->taken;
        if (state->status.frames == 0 || state->undecodable)
            return 0;
        picture.width = 4;
        picture.height = 2;
        picture.bgr.assign(4 * 2 * 3, static_cast<std::uint8_t>(state->status.frames));
        return state->status.frames;
    }

private:
    std::shared_ptr<ScriptedState> state;
};

NetworkStreamOpener ScriptedOpener(const std::shared_ptr<ScriptedState>& state)
{
    return [state](const NetworkStreamRequest& request) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        ++state->opened;
        state->lastRequest = request;
        return std::make_unique<ScriptedStream>(state);
    };
}

void Set(ScriptedState& state, NetworkStreamStatus::State what, std::uint64_t frames, std::int64_t ageMs,
    int intervalMs = 66)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.status.state = what;
    state.status.frames = frames;
    state.status.newestAgeMs = ageMs;
    state.status.frameIntervalMs = intervalMs;
}

NetworkCameraList ScriptedList(const std::shared_ptr<ScriptedState>& state)
{
    return NetworkCameraList(ScriptedOpener(state), "rtsp://gardien:s3cret@cam.local:554/flux", "", "");
}

TEST(NetworkCamera, AFrameOlderThanTheLimitIsNoFrameAndTheCameraFails)
{
    struct Case {
        int intervalMs;
        std::int64_t ageMs;
        bool stale;
    };
    const Case cases[] = { { 66, 1900, false }, { 66, 2100, true }, { 0, 2100, true }, { 1500, 2900, false },
        { 1500, 3100, true } };
    for (const Case& c : cases) {
        auto state = std::make_shared<ScriptedState>();
        NetworkCameraList list = ScriptedList(state);
        std::string error;
        std::unique_ptr<CaptureDriver> camera = list.Open(0, error);
        ASSERT_TRUE(camera) << error;
        Set(*state, NetworkStreamStatus::State::Streaming, 7, c.ageMs, c.intervalMs);
        Bitmap frame;
        const FrameResult result = camera->ReadFrame(frame, 0);
        if (c.stale) {
            EXPECT_EQ(result, FrameResult::Failed) << c.intervalMs << " " << c.ageMs;
            EXPECT_EQ(state->taken, 0) << "a stale frame is not even taken";
            EXPECT_NE(camera->FailureText().find("plus aucune image"), std::string::npos)
                << camera->FailureText();
            EXPECT_NE(camera->FailureText().find("rtsp://cam.local:554/flux"), std::string::npos);
            EXPECT_EQ(camera->FailureText().find("s3cret"), std::string::npos);
            EXPECT_EQ(camera->ReadFrame(frame, 0), FrameResult::Failed) << "failed for good";
        } else {
            EXPECT_EQ(result, FrameResult::NewFrame) << c.intervalMs << " " << c.ageMs;
            EXPECT_EQ(frame.width, 4);
            EXPECT_EQ(frame.pixels.size(), 4u * 2 * 3);
        }
    }
}

TEST(NetworkCamera, KeepingUpDecodesNothingAndAGrabTakesOnlyANewerFrame)
{
    auto state = std::make_shared<ScriptedState>();
    NetworkCameraList list = ScriptedList(state);
    std::string error;
    std::unique_ptr<CaptureDriver> camera = list.Open(0, error);
    Bitmap frame;
    EXPECT_EQ(camera->KeepUp(frame), FrameResult::NoNewFrame);
    Set(*state, NetworkStreamStatus::State::Streaming, 1, 10);
    for (int tick = 0; tick < 20; ++tick) {
        Set(*state, NetworkStreamStatus::State::Streaming, 1 + tick, 10);
        EXPECT_EQ(camera->KeepUp(frame), FrameResult::NoNewFrame);
    }
    EXPECT_EQ(state->taken, 0) << "no frame made for a window nobody sees";
    EXPECT_TRUE(frame.Empty());

    EXPECT_EQ(camera->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(frame.pixels[0], 20);
    EXPECT_EQ(camera->ReadFrame(frame, 0), FrameResult::NoNewFrame);
    EXPECT_EQ(state->taken, 1) << "the same frame is not taken twice";
    EXPECT_EQ(camera->CurrentFrameSize(), (FrameSize { 4, 2 }));
    EXPECT_EQ(camera->FrameSizes(), std::vector<FrameSize>({ { 4, 2 } }));
    EXPECT_TRUE(camera->SetFrameSize({ 4, 2 }, error));
    EXPECT_FALSE(camera->SetFrameSize({ 640, 480 }, error));
    EXPECT_EQ(camera->CurrentFrameSize(), (FrameSize { 4, 2 }));
    EXPECT_EQ(camera->Name(), "rtsp://cam.local:554/flux");
    EXPECT_EQ(list.Description().find("s3cret"), std::string::npos);
}

TEST(NetworkCamera, FramesThatDoNotDecodeKeepTheLastFrameOnlyWhileItIsRecentEnough)
{
    auto state = std::make_shared<ScriptedState>();
    NetworkCameraList list = ScriptedList(state);
    std::string error;
    std::unique_ptr<CaptureDriver> camera = list.Open(0, error);
    Bitmap frame;
    // A frame already 1.5 s old when it is handed out...
    using Clock = std::chrono::steady_clock;
    const Clock::time_point beforeHandout = Clock::now();
    Set(*state, NetworkStreamStatus::State::Streaming, 1, 1500);
    ASSERT_EQ(camera->ReadFrame(frame, 0), FrameResult::NewFrame);
    const Clock::time_point afterHandout = Clock::now();
    // ...then fresh frames that cannot be decoded: the window keeps its frame
    // while it is younger than the limit (2 s: for 0.5 s more), and the
    // camera fails after. Each read is judged by when it was made: one that
    // began more than 0.5 s after the handout finds the frame too old, one
    // that ended within 0.5 s of the handout's start finds it young enough.
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->undecodable = true;
    }
    int kept = 0;
    FrameResult result = FrameResult::NoNewFrame;
    for (std::uint64_t frames = 2;
         result != FrameResult::Failed && Clock::now() < afterHandout + std::chrono::seconds(5); ++frames) {
        Set(*state, NetworkStreamStatus::State::Streaming, frames, 10);
        const Clock::time_point start = Clock::now();
        result = camera->ReadFrame(frame, 0);
        const Clock::time_point end = Clock::now();
        if (result == FrameResult::NoNewFrame) {
            ++kept;
            // Its age is counted in whole milliseconds.
            if (start - afterHandout >= std::chrono::milliseconds(501)) {
                ADD_FAILURE() << "a frame older than the limit kept";
                break;
            }
        } else {
            EXPECT_EQ(result, FrameResult::Failed);
            EXPECT_GT(end - beforeHandout, std::chrono::milliseconds(500))
                << "a frame younger than the limit dropped";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(kept, 0);
    ASSERT_EQ(result, FrameResult::Failed);
    EXPECT_EQ(camera->FailureText(), "les images de la caméra sont illisibles (rtsp://cam.local:554/flux)");
    EXPECT_EQ(camera->ReadFrame(frame, 0), FrameResult::Failed) << "failed for good";
}

TEST(NetworkCamera, AWindowNobodySeesJudgesTheStreamTwiceASecondAndAViewAtItsRate)
{
    auto state = std::make_shared<ScriptedState>();
    InstallCaptureDrivers(std::make_shared<NetworkCameraList>(
        ScriptedOpener(state), "rtsp://gardien:s3cret@cam.local:554/flux", "", ""));
    const HWND window = capCreateCaptureWindowA("KTRVideo", 0, 0, 0, 9, 9, 0, 0);
    ASSERT_NE(window, 0u);
    ASSERT_NE(capDriverConnect(window, 0), 0);
    Set(*state, NetworkStreamStatus::State::Streaming, 1, 10);
    capPreviewRate(window, 50);
    capPreview(window, 1);
    const auto asked = [&state] {
        const std::lock_guard<std::mutex> lock(state->mutex);
        return state->statusAsked;
    };
    int before = asked();
    RunEventLoop(1200);
    const int unseen = asked() - before;
    EXPECT_GE(unseen, 1);
    EXPECT_LE(unseen, 4) << "a stream that keeps up by itself is not polled at the preview rate";

    // A frame callback (a preview someone sees) brings the preview rate back.
    capSetCallbackOnFrame(window, [](HWND, VIDEOHDR*) -> LRESULT { return 1; });
    before = asked();
    RunEventLoop(1200);
    EXPECT_GE(asked() - before, 10);
    capDriverDisconnect(window);
    DestroyWindow(window);
    InstallCaptureWindowMaker(nullptr);
}

TEST(NetworkCamera, AFailedStreamFailsTheCameraWithItsReasonAndTheAddressShown)
{
    auto state = std::make_shared<ScriptedState>();
    NetworkCameraList list = ScriptedList(state);
    std::string error;
    std::unique_ptr<CaptureDriver> camera = list.Open(0, error);
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->status.state = NetworkStreamStatus::State::Failed;
        state->status.failure = "La caméra refuse l'identifiant ou le mot de passe";
    }
    Bitmap frame;
    EXPECT_EQ(camera->KeepUp(frame), FrameResult::Failed);
    EXPECT_EQ(camera->FailureText(),
        "La caméra refuse l'identifiant ou le mot de passe (rtsp://cam.local:554/flux)");
    // The login goes to the stream, apart from what is shown.
    EXPECT_EQ(state->lastRequest.address, "rtsp://gardien:s3cret@cam.local:554/flux");
}

TEST(NetworkCamera, ItsReopenerConnectsAgainInTheBackgroundAndCallsTheWindowWhenAFrameCame)
{
    auto state = std::make_shared<ScriptedState>();
    NetworkCameraList list = ScriptedList(state);
    std::string error;
    std::unique_ptr<CaptureDriver> camera = list.Open(0, error);
    Set(*state, NetworkStreamStatus::State::Failed, 0, -1);
    Bitmap frame;
    ASSERT_EQ(camera->ReadFrame(frame, 0), FrameResult::Failed);
    int looks = 0;
    camera->SetLookNow([&looks] { ++looks; });
    const DriverReopener reopen = camera->Reopener();
    camera.reset();

    // Each look while the camera refuses starts one attempt.
    ASSERT_EQ(state->opened, 1);
    EXPECT_FALSE(reopen(error));
    EXPECT_EQ(state->opened, 2);
    EXPECT_FALSE(reopen(error));
    EXPECT_EQ(state->opened, 3) << "the failed attempt is replaced at the next look";

    // An attempt under way is waited for, not started again.
    Set(*state, NetworkStreamStatus::State::Connecting, 0, -1);
    EXPECT_FALSE(reopen(error));
    const int attempts = state->opened;
    EXPECT_FALSE(reopen(error));
    EXPECT_EQ(state->opened, attempts);

    // Its first frame calls the window (on the user-interface thread)...
    NetworkStreamRequest request;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        request = state->lastRequest;
    }
    ASSERT_TRUE(request.firstFrame);
    request.firstFrame();
    EXPECT_EQ(looks, 0) << "not from the stream's thread";
    ASSERT_TRUE(RunEventLoopUntil([&] { return looks == 1; }, 5000));
    // ...whose look takes the camera back.
    Set(*state, NetworkStreamStatus::State::Streaming, 3, 5);
    std::unique_ptr<CaptureDriver> back = reopen(error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ReadFrame(frame, 0), FrameResult::NewFrame);
    EXPECT_EQ(state->opened, attempts) << "the camera back is the attempt's stream";
}

// A capture window as headless mode makes it (not visible, preview without a
// frame callback) over a real camera.
class NetworkWindow : public testing::Test, public CaptureWatcher {
protected:
    void Open(const QString& address)
    {
        InstallCaptureDrivers(
            std::make_shared<NetworkCameraList>(TORVELLE_NETCAM_MODULE, address.toStdString()));
        window = capCreateCaptureWindowA("KTRVideo", 0, 0, 0, 9, 9, 0, 0);
        ASSERT_NE(window, 0u);
        ASSERT_NE(capDriverConnect(window, 0), 0);
        CaptureSourceOf(window)->Watch(*this);
        capPreviewRate(window, 66);
        capPreview(window, 1);
    }
    void TearDown() override
    {
        if (window != 0) {
            CaptureSourceOf(window)->Unwatch(*this);
            capDriverDisconnect(window);
            DestroyWindow(window);
        }
        InstallCaptureWindowMaker(nullptr);
    }
    void CameraLost(const std::string& reason) override { lost.push_back(reason); }
    void CameraFound() override { ++found; }

    HWND window = 0;
    std::vector<std::string> lost;
    int found = 0;
};

TEST_F(NetworkWindow, ACameraKilledIsLostOnceAndFoundByOneLookWhenItIsBack)
{
    CameraServer server;
    server.StartRtsp(QStringLiteral("h264"));
    Open(server.Address());
    CaptureSource& source = *CaptureSourceOf(window);
    Bitmap frame;
    ASSERT_TRUE(RunEventLoopUntil([&] { return source.TakeFrame(frame); }, 15000));
    EXPECT_EQ(frame.width, 320);

    server.Kill();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !lost.empty(); }, 10000));
    // Once: here, and still when it is found again.
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find(server.Address().toStdString()), std::string::npos) << lost[0];
    EXPECT_TRUE(source.CameraAwaited());
    EXPECT_FALSE(source.TakeFrame(frame)) << "no frame while it is away";

    // A look while it is away starts an attempt that fails.
    EXPECT_FALSE(source.LookForLostCamera());
    EXPECT_FALSE(RunEventLoopUntil([&] { return found > 0; }, 500)) << "found while it is away";
    server.Restart();
    // One look starts the attempt; its first frame makes the window look again.
    EXPECT_FALSE(source.LookForLostCamera());
    ASSERT_TRUE(RunEventLoopUntil([&] { return found == 1; }, 15000));
    EXPECT_FALSE(source.CameraAwaited());
    ASSERT_TRUE(source.TakeFrame(frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(NetworkWindow, ASilentServerIsLostWithinTenSecondsWhileTheLoopGoesOn)
{
    CameraServer server;
    server.StartHttp(QStringLiteral("silent"));
    Open(server.Address());
    // The event loop's own timer keeps its pace meanwhile: nothing blocks it.
    QElapsedTimer clock;
    clock.start();
    qint64 longestGapMs = 0;
    qint64 last = 0;
    ASSERT_TRUE(RunEventLoopUntil(
        [&] {
            longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
            last = clock.elapsed();
            return !lost.empty();
        },
        10000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_LT(longestGapMs, 1000) << "the user-interface thread was held";
    EXPECT_NE(lost[0].find("ne répond pas"), std::string::npos) << lost[0];
}
} // namespace
