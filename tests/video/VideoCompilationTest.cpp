#include "video/VideoCompilation.h"

#include "VideoTestSupport.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "platform/Exception.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace videotest;
using Outcome = VideoCompilation::Outcome;
using State = VideoCompilation::State;

namespace {
using Strings = std::vector<std::string>;

// A compilation as the window runs it, with every event noted. The dialog
// answers `choice`, the overwrite question `overwrite`; `serve` stands for the
// message serving after each frame.
struct Compilation {
    explicit Compilation(const std::string& encoder = "rawvideo")
        : choice(FindAviCompressor(encoder)->defaults)
    {
        recorder.OnConfirmOverwrite = [this](const std::string& question) {
            questions.push_back(question);
            return overwrite;
        };
        recorder.OnChooseCompression = [this] {
            ++dialogs;
            return choice;
        };
        compilation.Events.OnButtonCaption
            = [this](const std::string& caption) { captions.push_back(caption); };
        compilation.Events.OnRefusal = [this](const std::string& text, const std::string& caption) {
            refusals.push_back(text + " | " + caption);
        };
        compilation.Events.OnPictureLoaded = [this](const CompiledPicture& picture) {
            loaded.push_back(picture.number);
            copied.push_back(picture.decoded == nullptr);
            EXPECT_EQ(picture.path, folder.File(NumberedName("image_", picture.number)));
            EXPECT_EQ(std::vector<uint8_t>(picture.jpegBytes.begin(), picture.jpegBytes.end()),
                ReadBytes(picture.path));
        };
        compilation.Events.OnProgress = [this](const std::string& text) { progress.push_back(text); };
        compilation.Events.OnServeMessages = [this] {
            if (serve)
                serve();
        };
        compilation.Events.OnVideoFinished = [this](const std::string& path) { finished.push_back(path); };
    }

    VideoCompilation::Result Run(uint8_t framesPerSecond = 12)
    {
        return Run(folder.Path().string(), framesPerSecond);
    }
    VideoCompilation::Result Run(const std::string& folderText, uint8_t framesPerSecond = 12)
    {
        return compilation.Toggle(folderText, framesPerSecond);
    }
    std::string Video() const { return folder.File("video.avi"); }
    Bitmap Picture(int number) const { return DecodeJpegFile(folder.File(NumberedName("image_", number))); }

    ScratchFolder folder;
    TAVIRecorder recorder;
    VideoCompilation compilation { recorder };
    std::optional<CompressionOptions> choice;
    bool overwrite = true;
    std::function<void()> serve;
    int dialogs = 0;
    Strings questions, captions, refusals, progress, finished;
    std::vector<int> loaded;
    std::vector<bool> copied;
};

// The thrown Exception's text, or "" when none was thrown.
template <typename Call> std::string ErrorOf(Call call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "";
}

const std::string kNoFolder = "Sélectionnez le dossier contenant les images numérotées!";
const std::string kNoFirstPicture = "La première image (indice 1) est manquante !";
} // namespace

// Pictures 1 to 5 and 7: five frames, each the picture as decoded, at the rate
// given; the button goes to STOP and back, the progress counts each picture,
// and the finished video is handed over to be opened.
TEST(VideoCompilation, CompilesEveryPictureUpToTheFirstGap)
{
    Compilation c;
    WritePictures(c.folder, 1, 5, 64, 48);
    WritePictures(c.folder, 7, 7, 64, 48);
    const VideoCompilation::Result result = c.Run(7);

    EXPECT_EQ(result.outcome, Outcome::Finished);
    EXPECT_EQ(result.frames, 5);
    EXPECT_FALSE(result.stoppedByUser);
    EXPECT_EQ(result.videoPath, c.Video());
    EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
    EXPECT_EQ(c.progress,
        (Strings { "Image n° 0001", "Image n° 0002", "Image n° 0003", "Image n° 0004", "Image n° 0005" }));
    EXPECT_EQ(c.loaded, (std::vector<int> { 1, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(c.finished, Strings { c.Video() });
    EXPECT_EQ(c.dialogs, 1);
    EXPECT_TRUE(c.questions.empty());
    EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
    EXPECT_FALSE(c.recorder.Recording());

    const ProbedVideo video = ProbeVideo(c.Video());
    EXPECT_EQ(video.decodedFrames, 5);
    EXPECT_EQ(video.frameRate, "7/1");
    const std::vector<Bitmap> frames = DecodeFrames(c.Video(), 64, 48);
    ASSERT_EQ(frames.size(), 5u);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(frames[n - 1].pixels, c.Picture(n).pixels) << n;
}

// A folder text ending in "/" is taken as it is, without a second "/".
TEST(VideoCompilation, AddsTheSlashOnlyWhenMissing)
{
    for (const bool withSlash : { false, true }) {
        Compilation c;
        WritePictures(c.folder, 1, 1, 16, 16);
        const VideoCompilation::Result result = c.Run(c.folder.Path().string() + (withSlash ? "/" : ""));
        EXPECT_EQ(result.videoPath, c.folder.Path().string() + "/video.avi");
        EXPECT_EQ(c.finished, Strings { c.folder.Path().string() + "/video.avi" });
        EXPECT_TRUE(std::filesystem::exists(c.Video()));
    }
}

// 350 x 262 gives frames of 344 x 256, the pictures cut at the right and
// bottom; a smaller picture leaves the previous one around it on the working
// bitmap, a larger one is cut.
TEST(VideoCompilation, DrawsThePicturesOnAWorkingBitmapThatIsNeverCleared)
{
    Compilation c;
    WritePictures(c.folder, 1, 1, 350, 262);
    WritePictures(c.folder, 2, 2, 100, 60);
    WritePictures(c.folder, 3, 3, 400, 300);
    ASSERT_EQ(c.Run().frames, 3);

    const ProbedVideo video = ProbeVideo(c.Video());
    EXPECT_EQ(video.width, 344);
    EXPECT_EQ(video.height, 256);
    const std::vector<Bitmap> frames = DecodeFrames(c.Video(), 344, 256);
    ASSERT_EQ(frames.size(), 3u);
    const Bitmap first = c.Picture(1), second = c.Picture(2), third = c.Picture(3);
    EXPECT_EQ(frames[0].pixels, Crop(first, 344, 256).pixels);
    Bitmap expected = Crop(first, 344, 256);
    for (int y = 0; y < 60; ++y)
        std::copy(second.ScanLine(y), second.ScanLine(y) + 100 * 3, expected.ScanLine(y));
    EXPECT_EQ(frames[1].pixels, expected.pixels);
    EXPECT_EQ(frames[2].pixels, Crop(third, 344, 256).pixels);
}

// STOP served after the third frame: a video of exactly 3 frames, which is
// then handed over to be opened; the button shows CREER from the click on.
TEST(VideoCompilation, StopAfterTheThirdFrameGivesThreeFrames)
{
    Compilation c;
    WritePictures(c.folder, 1, 6, 32, 24);
    c.serve = [&] {
        if (c.progress.size() == 3) {
            EXPECT_EQ(c.compilation.CurrentState(), State::Compiling);
            EXPECT_EQ(c.Run().outcome, Outcome::StopAsked);
            EXPECT_EQ(c.compilation.CurrentState(), State::Stopping);
        }
    };
    const VideoCompilation::Result result = c.Run();
    EXPECT_EQ(result.outcome, Outcome::Finished);
    EXPECT_TRUE(result.stoppedByUser);
    EXPECT_EQ(result.frames, 3);
    EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
    EXPECT_EQ(c.finished, Strings { c.Video() });
    EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
    EXPECT_EQ(ProbeVideo(c.Video()).decodedFrames, 3);
}

// A second click served in the same message serving as STOP finds the
// compilation still ending: it is ignored rather than starting a compilation
// inside it. Once the first has ended, a click starts a new one.
TEST(VideoCompilation, AClickWhileStoppingStartsNothing)
{
    Compilation c;
    WritePictures(c.folder, 1, 6, 32, 24);
    std::vector<Outcome> clicks;
    c.serve = [&] {
        if (c.progress.size() == 3) {
            clicks.push_back(c.Run().outcome);
            clicks.push_back(c.Run().outcome);
            EXPECT_EQ(c.compilation.CurrentState(), State::Stopping);
        }
    };
    const VideoCompilation::Result result = c.Run();
    EXPECT_EQ(clicks, (std::vector<Outcome> { Outcome::StopAsked, Outcome::Ignored }));
    EXPECT_EQ(result.frames, 3);
    EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
    EXPECT_EQ(c.dialogs, 1);
    EXPECT_TRUE(c.questions.empty());
    EXPECT_EQ(c.finished.size(), 1u);
    EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
    EXPECT_EQ(ProbeVideo(c.Video()).decodedFrames, 3);

    c.serve = nullptr;
    EXPECT_EQ(c.Run().frames, 6);
    EXPECT_EQ(c.questions, Strings { "Overwrite file " + c.Video() + "?" });
}

// No to the overwrite question: video.avi stays as it was, the window idle.
TEST(VideoCompilation, RefusingToOverwriteLeavesTheVideoUntouched)
{
    Compilation c;
    WritePictures(c.folder, 1, 3, 32, 24);
    const std::vector<uint8_t> earlier = { 'e', 'a', 'r', 'l', 'i', 'e', 'r' };
    WriteBytes(c.Video(), earlier);
    c.overwrite = false;
    const VideoCompilation::Result result = c.Run();
    EXPECT_EQ(result.outcome, Outcome::OverwriteDeclined);
    EXPECT_EQ(c.questions, Strings { "Overwrite file " + c.Video() + "?" });
    EXPECT_EQ(ReadBytes(c.Video()), earlier);
    EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
    EXPECT_TRUE(c.finished.empty());
    EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
    EXPECT_FALSE(c.recorder.Recording());
}

// The checks before anything is written: no folder, no first picture.
TEST(VideoCompilation, RefusesWithoutAFolderOrAFirstPicture)
{
    struct Case {
        const char* name;
        std::function<std::string(Compilation&)> folderText;
        std::string message;
    };
    const Case cases[] = {
        { "no folder", [](Compilation&) { return std::string(); }, kNoFolder },
        { "no first picture",
            [](Compilation& c) {
                WritePictures(c.folder, 2, 3, 16, 16);
                return c.folder.Path().string();
            },
            kNoFirstPicture },
        { "no such folder", [](Compilation& c) { return c.folder.File("missing"); }, kNoFirstPicture },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Compilation c;
        const VideoCompilation::Result result = c.Run(test.folderText(c));
        EXPECT_EQ(result.outcome, Outcome::Refused);
        EXPECT_EQ(result.message, test.message);
        EXPECT_EQ(c.refusals, Strings { test.message + " | Compilation impossible" });
        EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
        EXPECT_EQ(c.dialogs, 0);
        EXPECT_TRUE(c.finished.empty());
        EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
        EXPECT_FALSE(std::filesystem::exists(c.Video()));
    }
}

// A damaged image_0004.jpg: its error goes on to the caller, the first three
// frames stay in a complete video, and the window is idle again; with the copy
// path too, where the damaged picture is not copied but decoded.
TEST(VideoCompilation, ADamagedPictureKeepsTheFramesBeforeIt)
{
    for (const bool copy : { false, true }) {
        SCOPED_TRACE(copy ? "copy path" : "decoding");
        Compilation c("mjpeg");
        c.compilation.setCopyJpeg(copy);
        WritePictures(c.folder, 1, 6, 64, 48);
        std::vector<uint8_t> damaged = ReadBytes(c.folder.File("image_0004.jpg"));
        damaged.resize(damaged.size() / 2);
        WriteBytes(c.folder.File("image_0004.jpg"), damaged);

        const std::string error = ErrorOf([&] { c.Run(); });
        EXPECT_NE(error.find("image_0004.jpg"), std::string::npos) << error;
        EXPECT_EQ(error, ErrorOf([&] { DecodeJpegFile(c.folder.File("image_0004.jpg")); }));
        EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
        EXPECT_EQ(c.progress.size(), 3u);
        EXPECT_TRUE(c.finished.empty());
        EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
        EXPECT_FALSE(c.recorder.Recording());
        const ProbedVideo video = ProbeVideo(c.Video());
        EXPECT_EQ(video.decodedFrames, 3);
        EXPECT_EQ(video.keyFlags, "KKK");
    }
}

// Cancel in the compressor dialog: no compressor, the recorder's error, no file.
TEST(VideoCompilation, CancellingTheDialogWritesNothing)
{
    Compilation c;
    WritePictures(c.folder, 1, 2, 16, 16);
    c.choice = std::nullopt;
    EXPECT_EQ(ErrorOf([&] { c.Run(); }), "Cannot make compressed stream. No such compressor found");
    EXPECT_EQ(c.captions, (Strings { "STOP", "CREER" }));
    EXPECT_EQ(c.compilation.CurrentState(), State::Idle);
    EXPECT_FALSE(std::filesystem::exists(c.Video()));
}

namespace {
std::vector<uint8_t> Joined(const Compilation& c, std::initializer_list<int> numbers)
{
    std::vector<uint8_t> bytes;
    for (int n : numbers) {
        const std::vector<uint8_t> file = ReadBytes(c.folder.File(NumberedName("image_", n)));
        bytes.insert(bytes.end(), file.begin(), file.end());
    }
    return bytes;
}
} // namespace

// Motion JPEG with the copy path: pictures of exactly the frame size go into the
// video byte for byte, undecoded; the video plays them all.
TEST(VideoCompilation, CopiesJpegPicturesOfTheFrameSizeAsTheyAre)
{
    Compilation c("mjpeg");
    c.compilation.setCopyJpeg(true);
    WritePictures(c.folder, 1, 5, 64, 48);
    ASSERT_EQ(c.Run().frames, 5);
    EXPECT_EQ(c.copied, (std::vector<bool> { false, true, true, true, true, true }));
    EXPECT_EQ(CopiedPackets(c.Video()), Joined(c, { 1, 2, 3, 4, 5 }));
    const ProbedVideo video = ProbeVideo(c.Video());
    EXPECT_EQ(video.codecName, "mjpeg");
    EXPECT_EQ(video.decodedFrames, 5);
    EXPECT_EQ(video.keyFlags, "KKKKK");
}

// The copy path picture by picture: a first picture of 350 x 262 is re-encoded
// (frames are 344 x 256), pictures of 344 x 256 are copied, and a smaller one
// after them is drawn over the last copied picture, as without copying.
TEST(VideoCompilation, CopiesOnlyWhatHasTheFrameSize)
{
    Compilation c("mjpeg");
    c.compilation.setCopyJpeg(true);
    WritePictures(c.folder, 1, 1, 350, 262);
    WritePictures(c.folder, 2, 3, 344, 256);
    WritePictures(c.folder, 4, 4, 100, 60);
    ASSERT_EQ(c.Run().frames, 4);
    EXPECT_EQ(c.copied, (std::vector<bool> { false, false, true, true, false }));

    const std::vector<uint8_t> packets = CopiedPackets(c.Video());
    const std::vector<uint8_t> middle = Joined(c, { 2, 3 });
    EXPECT_NE(std::search(packets.begin(), packets.end(), middle.begin(), middle.end()), packets.end());

    const std::vector<Bitmap> frames = DecodeFrames(c.Video(), 344, 256);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_LT(MeanDifference(Crop(c.Picture(1), 344, 256), frames[0]), 3.0);
    // FFmpeg decodes and converts the colours a little differently from libjpeg.
    EXPECT_LT(MeanDifference(c.Picture(3), frames[2]), 2.0);
    Bitmap expected = c.Picture(3);
    const Bitmap fourth = c.Picture(4);
    for (int y = 0; y < 60; ++y)
        std::copy(fourth.ScanLine(y), fourth.ScanLine(y) + 100 * 3, expected.ScanLine(y));
    EXPECT_LT(MeanDifference(expected, frames[3]), 3.0);
}

// The copy path is for Motion JPEG only: other compressors decode every picture.
TEST(VideoCompilation, CopiesNothingForOtherCompressors)
{
    Compilation c("mpeg4");
    c.compilation.setCopyJpeg(true);
    WritePictures(c.folder, 1, 3, 64, 48);
    ASSERT_EQ(c.Run().frames, 3);
    EXPECT_EQ(c.copied, (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ(ProbeVideo(c.Video()).codecName, "mpeg4");
}
