#include "video/AviRecorder.h"

#include "VideoTestSupport.h"
#include "platform/Exception.h"
#include "video/AviCompressors.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace videotest;

namespace {
// The recorder's thrown text, or "" when it did not throw.
template <typename Call> std::string ErrorOf(Call call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "";
}

// A recorder writing `name` in the folder, answering the dialog with `encoder`'s
// defaults and the overwrite question with `overwrite`; it notes the questions.
struct RecorderFixture {
    RecorderFixture(
        const ScratchFolder& folder, const std::string& name, const std::string& encoder = "rawvideo")
    {
        recorder.setFilename(folder.File(name));
        recorder.setFPS(10);
        recorder.setCompressor(acShowDialog);
        recorder.OnConfirmOverwrite = [this](const std::string& question) {
            questions.push_back(question);
            return overwrite;
        };
        recorder.OnChooseCompression = [this, encoder]() -> std::optional<CompressionOptions> {
            CompressionOptions options;
            options.encoderName = encoder;
            return options;
        };
    }
    TAVIRecorder recorder;
    bool overwrite = true;
    std::vector<std::string> questions;
};

// Frames of 65544 x 8 pixels, compressed by encoder.
void WideFrames(RecorderFixture& fixture, const std::string& encoder)
{
    fixture.recorder.OnChooseCompression = [encoder]() -> std::optional<CompressionOptions> {
        CompressionOptions options;
        options.encoderName = encoder;
        return options;
    };
    fixture.recorder.setWidth(65544);
    fixture.recorder.setHeight(8);
}

Bitmap Filled(int width, int height, uint8_t blue, uint8_t green, uint8_t red)
{
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 3) {
        bitmap.pixels[i] = blue;
        bitmap.pixels[i + 1] = green;
        bitmap.pixels[i + 2] = red;
    }
    return bitmap;
}
} // namespace

// Width and Height: 0 or less, the current value, or a value given while
// recording is ignored; any other is kept as a multiple of 8.
TEST(AviRecorder, KeepsTheFrameSizeToMultiplesOf8)
{
    struct Case {
        int value;
        int expected;
    };
    TAVIRecorder recorder;
    EXPECT_EQ(recorder.Width(), 320);
    EXPECT_EQ(recorder.Height(), 200);
    EXPECT_EQ(recorder.SizeRestriction(), srForceBlock8x8);
    for (const Case c : { Case { 350, 344 }, Case { 0, 344 }, Case { -8, 344 }, Case { 344, 344 },
             Case { 351, 344 }, Case { 7, 0 }, Case { 640, 640 }, Case { 15, 8 } }) {
        recorder.setWidth(c.value);
        recorder.setHeight(c.value);
        EXPECT_EQ(recorder.Width(), c.expected) << c.value;
        EXPECT_EQ(recorder.Height(), c.expected) << c.value;
    }

    ScratchFolder folder;
    RecorderFixture fixture(folder, "video.avi");
    fixture.recorder.setWidth(64);
    fixture.recorder.setHeight(48);
    ASSERT_TRUE(fixture.recorder.OpenVideo());
    fixture.recorder.setWidth(128);
    fixture.recorder.setHeight(96);
    EXPECT_EQ(fixture.recorder.Width(), 64);
    EXPECT_EQ(fixture.recorder.Height(), 48);
    fixture.recorder.CloseVideo(false);
    fixture.recorder.setWidth(128);
    EXPECT_EQ(fixture.recorder.Width(), 128);
}

// An existing file is replaced only after Yes; No (or nobody to ask) answers
// false and leaves the file as it was.
TEST(AviRecorder, AsksBeforeReplacingAFile)
{
    ScratchFolder folder;
    const std::string path = folder.File("video.avi");
    const std::vector<uint8_t> earlier = { 'k', 'e', 'e', 'p' };
    WriteBytes(path, earlier);

    RecorderFixture fixture(folder, "video.avi");
    fixture.overwrite = false;
    EXPECT_FALSE(fixture.recorder.OpenVideo());
    EXPECT_FALSE(fixture.recorder.Recording());
    EXPECT_EQ(fixture.questions, std::vector<std::string> { "Overwrite file " + path + "?" });
    EXPECT_EQ(ReadBytes(path), earlier);

    fixture.recorder.OnConfirmOverwrite = nullptr;
    EXPECT_FALSE(fixture.recorder.OpenVideo());
    EXPECT_EQ(ReadBytes(path), earlier);

    RecorderFixture yes(folder, "video.avi");
    yes.recorder.setWidth(64);
    yes.recorder.setHeight(48);
    ASSERT_TRUE(yes.recorder.OpenVideo());
    yes.recorder.AddVideoFrame(ScenePicture(64, 48, 1));
    yes.recorder.CloseVideo(false);
    EXPECT_EQ(ProbeVideo(path).decodedFrames, 1);
}

// Each failure of OpenVideo: its text, no recording left open, no file left.
TEST(AviRecorder, OpenVideoFailuresDeleteThePartialFile)
{
    struct Case {
        const char* name;
        std::function<void(RecorderFixture&)> arrange;
        const char* fileName;
        const char* message;
    };
    const Case cases[] = {
        { "no such folder", [](RecorderFixture&) {}, "missing/video.avi",
            "Cannot create AVI file. Disk full or file in use?" },
        { "no frame rate", [](RecorderFixture& f) { f.recorder.setFPS(0); }, "video.avi",
            "Cannot create AVI stream." },
        { "dialog cancelled",
            [](RecorderFixture& f) { f.recorder.OnChooseCompression = [] { return std::nullopt; }; },
            "video.avi", "Cannot make compressed stream. No such compressor found" },
        { "no dialog", [](RecorderFixture& f) { f.recorder.OnChooseCompression = nullptr; }, "video.avi",
            "Cannot make compressed stream. No such compressor found" },
        { "unknown compressor",
            [](RecorderFixture& f) {
                f.recorder.OnChooseCompression = [] { return CompressionOptions { "h263", 0, 0, 0 }; };
            },
            "video.avi", "Cannot make compressed stream. No such compressor found" },
        { "frames 0 pixels wide", [](RecorderFixture& f) { f.recorder.setWidth(7); }, "video.avi",
            "Cannot make compressed stream. " },
        // An AVI stream describes frames of at most 65535 pixels a side; the
        // compressor itself takes them.
        { "uncompressed frames wider than a stream's format",
            [](RecorderFixture& f) { WideFrames(f, "rawvideo"); }, "video.avi", "AVIStreamSetFormat Error" },
        { "compressed frames wider than a stream's format", [](RecorderFixture& f) { WideFrames(f, "ffv1"); },
            "video.avi", "AVIStreamSetFormat Error" },
        { "frames taller than a stream's format",
            [](RecorderFixture& f) {
                WideFrames(f, "huffyuv");
                f.recorder.setWidth(64);
                f.recorder.setHeight(65544);
            },
            "video.avi", "AVIStreamSetFormat Error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        RecorderFixture fixture(folder, c.fileName, "mjpeg");
        c.arrange(fixture);
        EXPECT_EQ(ErrorOf([&] { fixture.recorder.OpenVideo(); }), c.message);
        EXPECT_FALSE(fixture.recorder.Recording());
        EXPECT_FALSE(std::filesystem::exists(folder.File(c.fileName)));
        EXPECT_EQ(ErrorOf([&] { fixture.recorder.CloseVideo(false); }),
            "Cannot close AVI file. AVI file not created.");
    }
}

// Without a recording, AddVideoFrame and CloseVideo refuse with their texts.
TEST(AviRecorder, RefusesFramesAndClosingWithoutARecording)
{
    TAVIRecorder recorder;
    EXPECT_EQ(ErrorOf([&] { recorder.AddVideoFrame(Bitmap(320, 200)); }),
        "Cannot add frame to AVI. AVI file not created.");
    EXPECT_EQ(ErrorOf([&] { recorder.CloseVideo(true); }), "Cannot close AVI file. AVI file not created.");
    const std::vector<uint8_t> jpeg = { 0xFF, 0xD8, 0xFF, 0xD9 };
    EXPECT_EQ(ErrorOf([&] { recorder.AddJpegFrame(jpeg.data(), jpeg.size()); }),
        "Cannot add frame to AVI. AVI file not created.");
}

// acDefault writes uncompressed frames, acDivX MPEG-4 tagged DIVX, both
// without asking; CloseVideo(true) deletes the file, CloseVideo(false) keeps it.
TEST(AviRecorder, DefaultAndDivXCompressorsNeedNoDialog)
{
    struct Case {
        TAVICompressor compressor;
        const char* codec;
        const char* tag;
    };
    for (const Case c :
        { Case { acDefault, "rawvideo", "[0][0][0][0]" }, Case { acDivX, "mpeg4", "DIVX" } }) {
        ScratchFolder folder;
        RecorderFixture fixture(folder, "video.avi");
        fixture.recorder.OnChooseCompression = []() -> std::optional<CompressionOptions> {
            ADD_FAILURE() << "the dialog was shown";
            return std::nullopt;
        };
        fixture.recorder.setCompressor(c.compressor);
        fixture.recorder.setWidth(64);
        fixture.recorder.setHeight(48);
        ASSERT_TRUE(fixture.recorder.OpenVideo());
        fixture.recorder.AddVideoFrame(ScenePicture(64, 48, 1));
        fixture.recorder.AddVideoFrame(ScenePicture(64, 48, 2));
        EXPECT_EQ(fixture.recorder.FrameCount(), 2);
        fixture.recorder.CloseVideo(false);
        EXPECT_FALSE(fixture.recorder.Recording());
        const ProbedVideo video = ProbeVideo(folder.File("video.avi"));
        EXPECT_EQ(video.codecName, c.codec);
        EXPECT_EQ(video.codecTag, c.tag);
        EXPECT_EQ(video.frameRate, "10/1");
        EXPECT_EQ(video.decodedFrames, 2);

        fixture.overwrite = true;
        ASSERT_TRUE(fixture.recorder.OpenVideo());
        fixture.recorder.AddVideoFrame(ScenePicture(64, 48, 1));
        fixture.recorder.CloseVideo(true);
        EXPECT_FALSE(std::filesystem::exists(folder.File("video.avi")));
    }
}

// A picture is drawn at (0,0) without scaling: a larger one is cut at the right
// and bottom, a smaller one leaves the previous frame's pixels around it.
TEST(AviRecorder, DrawsEachPictureAtTheTopLeftOfTheLastFrame)
{
    ScratchFolder folder;
    RecorderFixture fixture(folder, "video.avi");
    fixture.recorder.setWidth(64);
    fixture.recorder.setHeight(48);
    ASSERT_TRUE(fixture.recorder.OpenVideo());
    const Bitmap large = ScenePicture(80, 60, 1);
    const Bitmap small = Filled(24, 16, 10, 20, 30);
    fixture.recorder.AddVideoFrame(large);
    fixture.recorder.AddVideoFrame(small);
    fixture.recorder.CloseVideo(false);

    const std::vector<Bitmap> frames = DecodeFrames(folder.File("video.avi"), 64, 48);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pixels, Crop(large, 64, 48).pixels);
    Bitmap expected = Crop(large, 64, 48);
    for (int y = 0; y < 16; ++y)
        std::copy(small.ScanLine(y), small.ScanLine(y) + 24 * 3, expected.ScanLine(y));
    EXPECT_EQ(frames[1].pixels, expected.pixels);
}

// A frame that cannot be written is "Add Frame Error"; closing a file that
// cannot be completed says so instead of passing for a success.
TEST(AviRecorder, ReportsFramesAndClosesThatCannotBeWritten)
{
    ScratchFolder folder;
    RecorderFixture fixture(folder, "video.avi");
    fixture.recorder.setWidth(320);
    fixture.recorder.setHeight(240);
    ASSERT_TRUE(fixture.recorder.OpenVideo());
    fixture.recorder.AddVideoFrame(ScenePicture(320, 240, 1));

    // Files of this process may not grow past 100 KB: the next uncompressed
    // frame (225 KB) cannot be written, nor can the index at the end.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string addError = ErrorOf([&] { fixture.recorder.AddVideoFrame(ScenePicture(320, 240, 2)); });
    const std::string closeError = ErrorOf([&] { fixture.recorder.CloseVideo(false); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(addError, "Add Frame Error");
    EXPECT_EQ(closeError, "Cannot close AVI file. File too large");
    EXPECT_FALSE(fixture.recorder.Recording());
}

// A relative name with a colon is a file name, not another protocol's address.
TEST(AviRecorder, TakesRelativeNamesWithAColon)
{
    ScratchFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path().string());
    TAVIRecorder recorder;
    recorder.setFilename("12:00.avi");
    recorder.setWidth(16);
    recorder.setHeight(16);
    const std::string error = ErrorOf([&] {
        ASSERT_TRUE(recorder.OpenVideo());
        recorder.AddVideoFrame(ScenePicture(16, 16, 1));
        recorder.CloseVideo(false);
    });
    std::filesystem::current_path(previous);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ProbeVideo(folder.File("12:00.avi")).decodedFrames, 1);
}
