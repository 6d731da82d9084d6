// The module itself (torvelle-netcam.so, loaded as the program loads it)
// against real cameras on loopback: GStreamer's RTSP server (H.264, Motion
// JPEG, basic and digest logins), ffmpeg as a multipart Motion JPEG camera,
// Python's HTTP server with single pictures, a basic login, a size change,
// and a server that never answers.

#include "CameraServers.h"
#include "capture/NetworkCamera.h"
#include "netcam/FfmpegNetworkStream.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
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
NetworkStreamStatus WaitFor(const NetworkStream& stream,
    const std::function<bool(const NetworkStreamStatus&)>& done, int limitMs = 20000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    NetworkStreamStatus status = stream.Status();
    while (!done(status) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = stream.Status();
    }
    return status;
}

// Polls until `done` holds or limitMs passed; whether it holds.
bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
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

// What a program printed on its standard output; fails the test when it fails.
QByteArray Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(30000);
    EXPECT_TRUE(ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// djpeg's reading of a JPEG file, as blue-green-red rows (from its PPM, or
// its PGM for a greyscale picture).
NetworkPicture DjpegPicture(const QString& path)
{
    const QByteArray pnm = Output(QStringLiteral("/usr/bin/djpeg"), { QStringLiteral("-pnm"), path });
    NetworkPicture picture;
    // "P6\nW H\n255\n" or "P5\n...": djpeg writes no comments.
    const QList<QByteArray> header = pnm.left(32).split('\n');
    if (header.size() < 4)
        return picture;
    const QList<QByteArray> size = header[1].split(' ');
    picture.width = size.value(0).toInt();
    picture.height = size.value(1).toInt();
    const bool grey = header[0] == "P5";
    const qsizetype start = header[0].size() + header[1].size() + header[2].size() + 3;
    const qsizetype pixels = qsizetype { picture.width } * picture.height;
    if (pnm.size() != start + pixels * (grey ? 1 : 3))
        return {};
    for (qsizetype at = 0; at < pixels; ++at) {
        const auto* pixel
            = reinterpret_cast<const std::uint8_t*>(pnm.constData() + start + at * (grey ? 1 : 3));
        picture.bgr.insert(picture.bgr.end(), { pixel[grey ? 0 : 2], pixel[grey ? 0 : 1], pixel[0] });
    }
    return picture;
}

double MeanDifference(const NetworkPicture& a, const NetworkPicture& b)
{
    if (a.bgr.size() != b.bgr.size() || a.bgr.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        sum += std::abs(int { a.bgr[i] } - int { b.bgr[i] });
    return sum / static_cast<double>(a.bgr.size());
}

// ffmpeg's test scene at 320 x 240 as a PPM file in the folder.
QString TestScene(const QTemporaryDir& folder)
{
    const QString scene = folder.filePath(QStringLiteral("scene.ppm"));
    Output(QStringLiteral("/usr/bin/ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240"), QStringLiteral("-frames:v"),
            QStringLiteral("1"), scene });
    return scene;
}

// The first frame a camera serving `jpeg` over multipart HTTP gives, with
// the frames the stream received by then.
std::uint64_t TakeServedFrame(const QString& jpeg, NetworkPicture& picture, NetworkStreamStatus& status)
{
    CameraServer server;
    server.StartHttp(QStringLiteral("multipart"), { QStringLiteral("--frame"), jpeg });
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    status = WaitFor(*stream, [](const NetworkStreamStatus& s) {
        return s.frames >= 3 || s.state == NetworkStreamStatus::State::Failed;
    });
    const std::uint64_t number = stream->TakeNewest(picture);
    status = stream->Status();
    return number;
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

    // Once later frames came, a take gives the newest of them, recent.
    status
        = WaitFor(*stream, [&](const NetworkStreamStatus& s) { return s.frames >= first + c.framesASecond; });
    ASSERT_GE(status.frames, first + c.framesASecond) << status.failure;
    const std::uint64_t later = stream->TakeNewest(picture);
    EXPECT_GE(later, status.frames) << "the newest frame, not the next one";
    EXPECT_GE(later, first + c.framesASecond);
    status = stream->Status();
    EXPECT_EQ(status.state, NetworkStreamStatus::State::Streaming);
    EXPECT_LT(status.newestAgeMs, 1000);
}

INSTANTIATE_TEST_SUITE_P(NetworkStreams, EachCamera,
    testing::Values(CameraCase { "RtspH264", [](CameraServer& s) { s.StartRtsp(QStringLiteral("h264")); }, "",
                        "", 320, 240 },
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
                s.StartHttp(QStringLiteral("snapshot"),
                    { QStringLiteral("--login"), QStringLiteral("gardien:mot de passe") });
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
                s.StartHttp(
                    QStringLiteral("snapshot"), { QStringLiteral("--login"), QStringLiteral("gardien:bon") });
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
    // The stream's deadline starts after `opened`, and the failure is seen after it.
    EXPECT_GE(waited, std::chrono::milliseconds(request.openTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(8000));
    // Its connection is gone with it.
    const auto connected = [&] { return ServesAClient(server.ProcessId(), server.Port()); };
    EXPECT_TRUE(WaitUntil([&] { return !connected(); }));

    // Closing a stream that waits on a silent server, connected to it, does
    // not wait for it.
    request.openTimeoutMs = 60000;
    stream = Module()(request);
    ASSERT_TRUE(WaitUntil(connected));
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
    const NetworkStreamStatus later
        = WaitFor(*stream, [](const NetworkStreamStatus& s) { return s.frames > 20; });
    ASSERT_GT(later.frames, 20u);
    ASSERT_GT(stream->TakeNewest(picture), 15u);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    EXPECT_EQ(picture.bgr.size(), 160u * 120 * 3);
    EXPECT_EQ(stream->Status().state, NetworkStreamStatus::State::Streaming);
}
// Nobody follows an H.264 camera (a key frame a second, a take a second): a
// take gets the newest frame, whole (the test scene's black background and
// white ball, no grey of a frame decoded without its references), while the
// frames of each second that nobody took are not all decoded.
TEST(NetworkStreams, AnH264FrameIsDecodedWhenTakenAndUntakenFramesAreNot)
{
    CameraServer server;
    server.StartRtsp(QStringLiteral("h264"));
    NetworkStreamRequest request;
    request.address = server.Address().toStdString();
    const std::unique_ptr<NetworkStream> stream = Module()(request);
    ASSERT_EQ(WaitFor(*stream, Streaming).state, NetworkStreamStatus::State::Streaming);
    NetworkPicture picture;
    std::uint64_t received = 0;
    std::uint64_t decoded = 0;
    // Takes at various points of the key frames' interval: some decode a key
    // frame alone, others it and the frames since.
    const int pausesMs[] = { 700, 1300, 900, 1100, 800, 1200 };
    for (int take = 0; take < 6; ++take) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pausesMs[take]));
        const NetworkStreamStatus before = stream->Status();
        const std::uint64_t number = stream->TakeNewest(picture);
        ASSERT_GE(number, before.frames) << "the newest frame, decoded for the take";
        std::size_t dark = 0;
        int brightest = 0;
        for (const std::uint8_t value : picture.bgr) {
            dark += value < 40 ? 1 : 0;
            brightest = std::max<int>(brightest, value);
        }
        EXPECT_GT(dark, picture.bgr.size() * 8 / 10) << "take " << take << ": the black background";
        EXPECT_GT(brightest, 200) << "take " << take << ": the white ball";
        const NetworkStreamStatus after = stream->Status();
        received = after.frames;
        decoded = after.decodedFrames;
    }
    EXPECT_GT(received, 60u);
    EXPECT_LT(decoded, received * 9 / 10) << "frames nobody took were decoded";
}

// Motion JPEG frames as cameras code them (4:2:0, 4:2:2, greyscale,
// progressive; by cjpeg and by FFmpeg's encoder) are handed out as libjpeg
// decodes them: exactly djpeg's pixels.
TEST(NetworkStreams, AMotionJpegFrameIsHandedOutWithDjpegsPixels)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString scene = TestScene(folder);
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
    };
    const QString cjpeg = QStringLiteral("/usr/bin/cjpeg");
    const Case cases[] = {
        { "4:2:0", cjpeg, { QStringLiteral("-sample"), QStringLiteral("2x2"), scene } },
        { "4:2:2", cjpeg, { QStringLiteral("-sample"), QStringLiteral("2x1"), scene } },
        { "greyscale", cjpeg, { QStringLiteral("-grayscale"), scene } },
        { "progressive", cjpeg, { QStringLiteral("-progressive"), scene } },
    };
    for (const Case& c : cases) {
        const QString jpeg = folder.filePath(QString::fromLatin1(c.name).remove(QLatin1Char(':')) + ".jpg");
        ASSERT_TRUE(WriteFile(jpeg, Output(c.program, c.arguments))) << c.name;
        NetworkPicture picture;
        NetworkStreamStatus status;
        ASSERT_GT(TakeServedFrame(jpeg, picture, status), 0u) << c.name << ": " << status.failure;
        const NetworkPicture expected = DjpegPicture(jpeg);
        EXPECT_EQ(picture.width, 320) << c.name;
        EXPECT_EQ(picture.height, 240) << c.name;
        EXPECT_TRUE(picture.bgr == expected.bgr)
            << c.name << ": mean difference " << MeanDifference(picture, expected);
    }
    // FFmpeg's own Motion JPEG encoder, as many cameras' (4:2:2, full range).
    const QString ffmpegJpeg = folder.filePath(QStringLiteral("ffmpeg.jpg"));
    Output(QStringLiteral("/usr/bin/ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), scene,
            QStringLiteral("-pix_fmt"), QStringLiteral("yuvj422p"), QStringLiteral("-q:v"),
            QStringLiteral("4"), ffmpegJpeg });
    NetworkPicture picture;
    NetworkStreamStatus status;
    ASSERT_GT(TakeServedFrame(ffmpegJpeg, picture, status), 0u) << status.failure;
    EXPECT_TRUE(picture.bgr == DjpegPicture(ffmpegJpeg).bgr);
}

// A frame libjpeg refuses (here for stray bytes between two markers, which
// it counts as corrupt data) goes to FFmpeg's decoder, which reads it; a frame
// claiming 60000 x 60000 pixels is refused by both, and the stream goes on.
TEST(NetworkStreams, AFrameLibjpegRefusesIsDecodedByFfmpegAndAnImpossibleOneByNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString scene = TestScene(folder);
    const QByteArray clean = Output(QStringLiteral("/usr/bin/cjpeg"), { scene });
    const qsizetype frameHeader = clean.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frameHeader, 0);
    const QString cleanPath = folder.filePath(QStringLiteral("clean.jpg"));
    ASSERT_TRUE(WriteFile(cleanPath, clean));

    QByteArray stray = clean;
    stray.insert(frameHeader, QByteArray("\x00\x01\x02\x03", 4));
    const QString strayPath = folder.filePath(QStringLiteral("stray.jpg"));
    ASSERT_TRUE(WriteFile(strayPath, stray));
    NetworkPicture picture;
    NetworkStreamStatus status;
    ASSERT_GT(TakeServedFrame(strayPath, picture, status), 0u) << status.failure;
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_LT(MeanDifference(picture, DjpegPicture(cleanPath)), 3.0) << "the scene, as FFmpeg decodes it";

    QByteArray huge = clean;
    // SOF0: length (2), precision (1), then height and width.
    huge[frameHeader + 5] = char(0xEA);
    huge[frameHeader + 6] = char(0x60);
    huge[frameHeader + 7] = char(0xEA);
    huge[frameHeader + 8] = char(0x60);
    const QString hugePath = folder.filePath(QStringLiteral("huge.jpg"));
    ASSERT_TRUE(WriteFile(hugePath, huge));
    picture = {};
    EXPECT_EQ(TakeServedFrame(hugePath, picture, status), 0u);
    EXPECT_EQ(status.state, NetworkStreamStatus::State::Streaming) << status.failure;
    EXPECT_GE(status.frames, 3u);
    EXPECT_TRUE(picture.bgr.empty());
}
} // namespace
