#include "VideoTestSupport.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace videotest;

namespace {
// Writes `pictures` through the recorder with these options at 12 frames a second.
void Record(const std::string& path, const CompressionOptions& options, const std::vector<Bitmap>& pictures)
{
    TAVIRecorder recorder;
    recorder.setFPS(12);
    recorder.setWidth(pictures.front().width);
    recorder.setHeight(pictures.front().height);
    recorder.setFilename(path);
    recorder.setCompressor(acShowDialog);
    recorder.OnChooseCompression = [&] { return std::optional<CompressionOptions>(options); };
    ASSERT_TRUE(recorder.OpenVideo());
    for (const Bitmap& picture : pictures)
        recorder.AddVideoFrame(picture);
    recorder.CloseVideo(false);
}

std::vector<Bitmap> Scenes(int count, int width, int height)
{
    std::vector<Bitmap> pictures;
    for (int n = 1; n <= count; ++n)
        pictures.push_back(ScenePicture(width, height, n));
    return pictures;
}

struct Expected {
    const char* codecName;
    const char* codecTag;
    double largestMeanDifference; // of the first frame decoded back
};

const std::map<std::string, Expected> kExpected = {
    { "rawvideo", { "rawvideo", "[0][0][0][0]", 0.0 } },
    { "mjpeg", { "mjpeg", "MJPG", 4.0 } },
    { "mpeg4", { "mpeg4", "DIVX", 4.0 } },
    { "libxvid", { "mpeg4", "XVID", 4.0 } },
    { "libx264", { "h264", "H264", 4.0 } },
    { "ffv1", { "ffv1", "FFV1", 0.0 } },
    { "huffyuv", { "huffyuv", "HFYU", 0.0 } },
};
} // namespace

TEST(AviCompressors, OfferTheRequiredCompressorsAndH264WhenFfmpegHasX264)
{
    std::vector<std::string> names;
    for (const AviCompressor& compressor : AviCompressors())
        names.push_back(compressor.encoderName);
    for (const char* required : { "rawvideo", "mjpeg", "mpeg4", "ffv1", "huffyuv" })
        EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
    const bool ffmpegHasX264
        = CommandOutput("ffmpeg -hide_banner -encoders").find(" libx264 ") != std::string::npos;
    EXPECT_EQ(std::find(names.begin(), names.end(), "libx264") != names.end(), ffmpegHasX264);
    EXPECT_EQ(names.front(), "rawvideo");
    for (const AviCompressor& compressor : AviCompressors()) {
        EXPECT_EQ(compressor.defaults.encoderName, compressor.encoderName);
        EXPECT_TRUE(kExpected.count(compressor.encoderName)) << compressor.encoderName;
    }
    EXPECT_EQ(FindAviCompressor("mjpeg")->description, "Motion JPEG");
    EXPECT_EQ(FindAviCompressor("h263"), nullptr);
}

void PrintTo(const AviCompressor& compressor, std::ostream* out)
{
    *out << compressor.encoderName;
}

// Every compressor offered, with the options the dialog preselects: a real AVI
// file that ffprobe reads as that codec with every frame, the size and the rate,
// every frame a key frame, and a first frame that decodes back to the picture.
class EachCompressor : public testing::TestWithParam<AviCompressor> { };

TEST_P(EachCompressor, WritesAnAviThatFfmpegReadsBack)
{
    const AviCompressor& compressor = GetParam();
    const Expected& expected = kExpected.at(compressor.encoderName);
    ScratchFolder folder;
    const std::string path = folder.File("video.avi");
    const std::vector<Bitmap> pictures = Scenes(7, 96, 72);
    Record(path, compressor.defaults, pictures);

    const ProbedVideo video = ProbeVideo(path);
    EXPECT_EQ(video.codecName, expected.codecName);
    EXPECT_EQ(video.codecTag, expected.codecTag);
    EXPECT_EQ(video.width, 96);
    EXPECT_EQ(video.height, 72);
    EXPECT_EQ(video.frameRate, "12/1");
    EXPECT_EQ(video.decodedFrames, 7);
    EXPECT_EQ(video.keyFlags, "KKKKKKK");

    const std::vector<Bitmap> frames = DecodeFrames(path, 96, 72);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_LE(MeanDifference(pictures.front(), frames.front()), expected.largestMeanDifference);
    EXPECT_LE(MeanDifference(pictures.back(), frames.back()), expected.largestMeanDifference + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Offered, EachCompressor, testing::ValuesIn(AviCompressors()),
    [](const testing::TestParamInfo<AviCompressor>& info) { return info.param.encoderName; });

// Uncompressed frames are bottom-up rows under a positive height with BI_RGB, as
// AVI readers other than FFmpeg expect; the exact decoded frames above show that
// the rows really are in that order.
TEST(AviCompressors, UncompressedFramesAreDeclaredBottomUpRgb24)
{
    ScratchFolder folder;
    const std::string path = folder.File("video.avi");
    Record(path, FindAviCompressor("rawvideo")->defaults, Scenes(2, 96, 72));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 4096));
    const std::size_t strf = text.find("strf");
    ASSERT_NE(strf, std::string::npos);
    const auto read32 = [&](std::size_t at) {
        return static_cast<int32_t>(
            bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    const std::size_t header = strf + 8; // after the chunk's name and size
    EXPECT_EQ(read32(header), 40); // biSize
    EXPECT_EQ(read32(header + 4), 96); // biWidth
    EXPECT_EQ(read32(header + 8), 72); // biHeight: positive, bottom-up
    EXPECT_EQ(bytes[header + 14], 24); // biBitCount
    EXPECT_EQ(read32(header + 16), 0); // biCompression: BI_RGB
}

// The options reach the compressors that take them: a key frame every 3 frames,
// and clearly smaller files for a low quality or a low data rate than for
// quality 100 (over two seconds: a data rate is kept over any second, so the
// first frames may still come larger).
TEST(AviCompressors, OptionsReachTheCompressorsThatTakeThem)
{
    // Large enough for the frames to outweigh the file's headers.
    const std::vector<Bitmap> pictures = Scenes(24, 320, 240);
    const std::vector<Bitmap> seven(pictures.begin(), pictures.begin() + 7);
    for (const AviCompressor& compressor : AviCompressors()) {
        SCOPED_TRACE(compressor.encoderName);
        ScratchFolder folder;
        if (compressor.takesKeyFrameInterval) {
            CompressionOptions options = compressor.defaults;
            options.keyFrameInterval = 3;
            Record(folder.File("keys.avi"), options, seven);
            EXPECT_EQ(ProbeVideo(folder.File("keys.avi")).keyFlags, "K__K__K");
        }
        if (!compressor.takesQuality && !compressor.takesDataRate)
            continue;
        CompressionOptions best = compressor.defaults;
        best.qualityPercent = 100;
        Record(folder.File("best.avi"), best, pictures);
        const auto size = [&](const char* name) { return std::filesystem::file_size(folder.File(name)); };
        if (compressor.takesQuality) {
            CompressionOptions low = compressor.defaults;
            low.qualityPercent = 10;
            Record(folder.File("low.avi"), low, pictures);
            EXPECT_LT(size("low.avi"), size("best.avi") * 6 / 10);
        }
        if (compressor.takesDataRate) {
            CompressionOptions rate = best;
            rate.dataRateKBps = 24; // 2 KB a frame at 12 frames a second
            Record(folder.File("rate.avi"), rate, pictures);
            EXPECT_LT(size("rate.avi"), size("best.avi") * 6 / 10);
        }
    }
}
