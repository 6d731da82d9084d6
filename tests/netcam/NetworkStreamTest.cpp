// The module itself (torvelle-netcam.so, loaded as the program loads it)
// against real cameras on loopback: GStreamer's RTSP server (H.264, Motion
// JPEG, basic and digest logins), ffmpeg as a multipart Motion JPEG camera,
// Python's HTTP server with single pictures, a basic login, a size change,
// and a server that never answers.

#include "CameraServers.h"
#include "capture/NetworkCamera.h"
#include "netcam/FfmpegNetworkStream.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

NetworkStreamOpener Module()
{
    std::string error;
    NetworkStreamOpener open = LoadNetworkModule(TORVELLE_NETCAM_MODULE, error);
    EXPECT_TRUE(open) << error;
    return open;
}

// Polls the stream's status until `done` holds or limitMs passed.
NetworkStreamStatus WaitFor(const NetworkStream& stream, const std::function<bool(const NetworkStreamStatus&)>& done,
    int limitMs = 20000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    NetworkStreamStatus status = stream.Status();
    while (!done(status) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = stream.Status();
    }
    return status;
}

bool Streaming(const NetworkStreamStatus& status)
{
    return status.state != NetworkStreamStatus::State::Connecting;
}

// How much the picture's bytes vary: zero for a flat (grey, black) picture.
int Spread(const NetworkPicture& picture)
{
    int low = 255;
    int high = 0;
    for (const std::uint8_t value : picture.bgr) {
        low = std::min<int>(low, value);
        high = std::max<int>(high, value);
    }
    return high - low;
}

TEST(NetworkAddress, LoginPutInPercentEncodedAndTakenOutToBeShown)
{
    struct Case {
        const char* address;
        const char* user;
        const char* password;
        const char* withLogin;
        const char* shown;
    };
    const Case cases[] = {
        { "rtsp://cam/x", "", "", "rtsp://cam/x", "rtsp://cam/x" },
        { "rtsp://cam:554/x", "admin", "secret", "rtsp://admin:secret@cam:554/x", "rtsp://cam:554/x" },
        { "rtsp://old:pw@cam:554/x?a@b", "u", "p@:/ %", "rtsp://u:p%40%3A%2F%20%25@cam:554/x?a@b",
            "rtsp://cam:554/x?a@b" },
        { "http://user:pass@cam", "", "", "http://user:pass@cam", "http://cam" },
        { "https://cam/a@b", "é", "", "https://%C3%A9@cam/a@b", "https://cam/a@b" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressWithLogin(c.address, c.user, c.password), c.withLogin) << c.address;
        EXPECT_EQ(AddressWithoutLogin(c.address), c.shown) << c.address;
        EXPECT_EQ(AddressWithoutLogin(AddressWithLogin(c.address, c.user, c.password)), c.shown) << c.address;
    }
    EXPECT_TRUE(IsNetworkCameraAddress("RTSP://cam/x"));
    EXPECT_TRUE(IsNetworkCameraAddress("https://cam/x"));
    EXPECT_FALSE(IsNetworkCameraAddress("/dev/video0"));
    EXPECT_FALSE(IsNetworkCameraAddress("ftp://cam/x"));
}

TEST(NetworkAddress, StaleLimitIsTwoSecondsOrTwoIntervals)
{
    EXPECT_EQ(StaleFrameLimitMs(0), 2000);
    EXPECT_EQ(StaleFrameLimitMs(66), 2000);
    EXPECT_EQ(StaleFrameLimitMs(1000), 2000);
    EXPECT_EQ(StaleFrameLimitMs(5000), 10000);
}

struct CameraCase {
    const char* name;
    std::function<void(CameraServer&)> start;
    const char* user;
    const char* password;
    int width;
    int height;
    // Frames that come in a second at least, nobody following.
    std::uint64_t framesASecond = 5;
};

void PrintTo(const CameraCase& c, std::ostream* out)
{
    *out << c.name;
}

class EachCamera : public testing::TestWithParam<CameraCase> { };

TEST_P(EachCamera, GivesItsPicturesNewestFirst)
{
    const CameraCase& c = GetParam();
    CameraServer server;
    c.start(server);
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    request.user = c.user;
    request.password = c.password;
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    NetworkStreamStatus status = WaitFor(*stream, Streaming);
    ASSERT_EQ(status.state, NetworkStreamStatus::State::Streaming) << status.failure;

    NetworkPicture picture;
    std::uint64_t first = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (first == 0 && Clock::now() < until)
        first = stream->TakeNewest(picture);
    ASSERT_GT(first, 0u);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.bgr.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    EXPECT_GT(Spread(picture), 100) << "a picture of the test scene, not a flat one";

    // A second later the newest is a later frame, and recent.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t later = stream->TakeNewest(picture);
    EXPECT_GE(later, first + c.framesASecond);
    status = stream->Status();
    EXPECT_EQ(status.state, NetworkStreamStatus::State::Streaming);
    EXPECT_LT(status.newestAgeMs, 1000);
}

INSTANTIATE_TEST_SUITE_P(NetworkStreams, EachCamera,
    testing::Values(
        CameraCase { "RtspH264", [](CameraServer& s) { s.StartRtsp(QStringLiteral("h264")); }, "", "", 320, 240 },
        CameraCase { "RtspMotionJpegBasicLogin",
            [](CameraServer& s) {
                s.StartRtsp(QStringLiteral("mjpeg"), QStringLiteral("320x240"), 15, QStringLiteral("gardien"),
                    QStringLiteral("p@ss:w0rd"));
            },
            "gardien", "p@ss:w0rd", 320, 240 },
        CameraCase { "RtspH264DigestLogin",
            [](CameraServer& s) {
                s.StartRtsp(QStringLiteral("h264"), QStringLiteral("320x240"), 15, QStringLiteral("gardien"),
                    QStringLiteral("s3cret"), QStringLiteral("digest"));
            },
            "gardien", "s3cret", 320, 240 },
        CameraCase { "FfmpegMultipartMotionJpeg",
            [](CameraServer& s) { s.StartFfmpegMjpeg(QStringLiteral("640x480")); }, "", "", 640, 480 },
        CameraCase { "HttpSinglePicturesBasicLogin",
            [](CameraServer& s) {
                s.StartHttp(QStringLiteral("snapshot"), { QStringLiteral("--login"), QStringLiteral("gardien:mot de passe") });
            },
            "gardien", "mot de passe", 320, 240, 1 }),
    [](const testing::TestParamInfo<CameraCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::function<void(CameraServer&)> start;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class EachRefusal : public testing::TestWithParam<RefusalCase> { };

TEST_P(EachRefusal, SaysTheLoginIsRefusedWithoutRepeatingIt)
{
    CameraServer server;
    GetParam().start(server);
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    request.user = "gardien";
    request.password = "Mauvais-Passe";
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    const NetworkStreamStatus status = WaitFor(*stream, Streaming);
    ASSERT_EQ(status.state, NetworkStreamStatus::State::Failed);
    EXPECT_TRUE(status.refusedLogin);
    EXPECT_EQ(status.failure, "La caméra refuse l'identifiant ou le mot de passe");
    NetworkPicture picture;
    EXPECT_EQ(stream->TakeNewest(picture), 0u);
}

INSTANTIATE_TEST_SUITE_P(NetworkStreams, EachRefusal,
    testing::Values(RefusalCase { "RtspBasic",
                        [](CameraServer& s) {
                            s.StartRtsp(QStringLiteral("mjpeg"), QStringLiteral("320x240"), 15,
                                QStringLiteral("gardien"), QStringLiteral("bon"));
                        } },
        RefusalCase { "RtspDigest",
            [](CameraServer& s) {
                s.StartRtsp(QStringLiteral("h264"), QStringLiteral("320x240"), 15, QStringLiteral("gardien"),
                    QStringLiteral("bon"), QStringLiteral("digest"));
            } },
        RefusalCase { "HttpBasic",
            [](CameraServer& s) {
                s.StartHttp(QStringLiteral("snapshot"), { QStringLiteral("--login"), QStringLiteral("gardien:bon") });
            } }),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(NetworkStreams, AServerThatNeverAnswersFailsInTimeAndLetsGoAtOnce)
{
    CameraServer server;
    server.StartHttp(QStringLiteral("silent"));
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    request.openTimeoutMs = 3000;
    const auto opened = Clock::now();
    std::unique_ptr<NetworkStream> stream = Module()(request);
    const NetworkStreamStatus status = WaitFor(*stream, Streaming);
    const auto waited = Clock::now() - opened;
    ASSERT_EQ(status.state, NetworkStreamStatus::State::Failed);
    EXPECT_EQ(status.failure, "la caméra ne répond pas");
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(8000));

    // Closing a stream that waits on a silent server does not wait for it.
    request.openTimeoutMs = 60000;
    stream = Module()(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto closing = Clock::now();
    stream.reset();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
}

TEST(NetworkStreams, AConnectionRefusedFailsAtOnce)
{
    NetworkStreamRequest request;
    request.address = "rtsp://127.0.0.1:" + std::to_string(FreeCameraPort()) + "/cam";
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    const NetworkStreamStatus status = WaitFor(*stream, Streaming, 5000);
    ASSERT_EQ(status.state, NetworkStreamStatus::State::Failed);
    EXPECT_EQ(status.failure, "connexion refusée");
}

TEST(NetworkStreams, AStreamWhoseSizeChangesGoesOnAtTheNewSize)
{
    CameraServer server;
    server.StartHttp(QStringLiteral("multipart"),
        { QStringLiteral("--sizes"), QStringLiteral("320x240,160x120"), QStringLiteral("--frames-per-size"),
            QStringLiteral("15") });
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    ASSERT_EQ(WaitFor(*stream, Streaming).state, NetworkStreamStatus::State::Streaming);
    NetworkPicture picture;
    ASSERT_GT(stream->TakeNewest(picture), 0u);
    EXPECT_EQ(picture.width, 320);
    const NetworkStreamStatus later = WaitFor(*stream, [](const NetworkStreamStatus& s) { return s.frames > 20; });
    ASSERT_GT(later.frames, 20u);
    ASSERT_GT(stream->TakeNewest(picture), 15u);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    EXPECT_EQ(picture.bgr.size(), 160u * 120 * 3);
    EXPECT_EQ(stream->Status().state, NetworkStreamStatus::State::Streaming);
}
} // namespace
