// Run: build/bench/video/bench_video [--benchmark_filter=...]
//
// Each iteration compiles the same folder of 300 JPEG pictures of 640 x 480
// into video.avi, as the video window does (VideoCompilation::Toggle), or runs
//   ffmpeg -framerate 12 -i image_%04d.jpg -c:v mjpeg -q:v 3 -threads 1
// on it. The counters give frames per second of wall time (fps) and of CPU time
// (cpu_fps: our process's, or the ffmpeg child's). Quality 93 is quantizer 3,
// ffmpeg's -q:v 3. The files are in the page cache after the first iteration.

#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"
#include "video/BgrToYuv420.h"
#include "video/VideoCompilation.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kPictures = 300;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQualityLikeFfmpegQ3 = 93;

// A camera-like scene: gradients, texture, and a disc that moves from picture
// to picture.
Bitmap Scene(int step)
{
    Bitmap bitmap(kWidth, kHeight);
    const double cx = kWidth * (0.2 + 0.6 * (step % 60) / 60.0), cy = kHeight * 0.45;
    const double radius = kHeight * 0.2;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - cx, dy = y - cy;
            const bool disc = dx * dx + dy * dy < radius * radius;
            const int grain = static_cast<int>((x * 7919u + y * 104729u + step * 31u) % 9u);
            row[3 * x] = static_cast<uint8_t>(disc ? 40 + grain : 255 * x / kWidth);
            row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 - grain : 255 * y / kHeight);
            row[3 * x + 2]
                = static_cast<uint8_t>(disc ? 90 : 128 + 100 * std::sin(x * 0.05 + y * 0.03) + grain);
        }
    }
    return bitmap;
}

// The folder of pictures, made once with our JPEG encoder (quality 85).
const std::string& Folder()
{
    static const std::string folder = [] {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "torvelle-bench-video-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        for (int n = 1; n <= kPictures; ++n)
            WriteJpegFile(pattern + "/" + NumberedName("image_", n), Scene(n), 85);
        return pattern;
    }();
    return folder;
}

struct Removal {
    ~Removal()
    {
        std::error_code ignored;
        if (!Folder().empty())
            std::filesystem::remove_all(Folder(), ignored);
    }
};

double CpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Report(benchmark::State& state, double wallSeconds, double cpuSeconds)
{
    const double iterations = static_cast<double>(state.iterations());
    state.counters["fps"] = kPictures * iterations / wallSeconds;
    state.counters["cpu_fps"] = kPictures * iterations / cpuSeconds;
}

// Our compilation with the compressor's defaults at this quality (0: the
// default) and key-frame interval (0: every frame a key frame).
void Compile(
    benchmark::State& state, const char* encoder, int quality, bool copyJpeg, int keyFrameInterval = 0)
{
    const std::string& folder = Folder();
    TAVIRecorder recorder;
    recorder.OnConfirmOverwrite = [](const std::string&) { return true; };
    recorder.OnChooseCompression = [&] {
        CompressionOptions options = FindAviCompressor(encoder)->defaults;
        if (quality > 0)
            options.qualityPercent = quality;
        options.keyFrameInterval = keyFrameInterval;
        return std::optional(options);
    };
    VideoCompilation compilation(recorder);
    compilation.setCopyJpeg(copyJpeg);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        const VideoCompilation::Result result = compilation.Toggle(folder, 12);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds(RUSAGE_SELF) - cpuStart;
        wall += seconds;
        state.SetIterationTime(seconds);
        if (result.frames != kPictures)
            state.SkipWithError("not every picture became a frame");
    }
    Report(state, wall, cpu);
}

void BM_OursMotionJpeg(benchmark::State& state)
{
    Compile(state, "mjpeg", kQualityLikeFfmpegQ3, false);
}
void BM_OursMotionJpegCopy(benchmark::State& state)
{
    Compile(state, "mjpeg", kQualityLikeFfmpegQ3, true);
}
void BM_OursMpeg4(benchmark::State& state)
{
    Compile(state, "mpeg4", kQualityLikeFfmpegQ3, false);
}
void BM_OursMpeg4KeyEvery12(benchmark::State& state)
{
    Compile(state, "mpeg4", kQualityLikeFfmpegQ3, false, 12);
}
void BM_OursUncompressed(benchmark::State& state)
{
    Compile(state, "rawvideo", 0, false);
}

// The ffmpeg command on the same folder; its time includes its start-up.
void BM_FfmpegMotionJpeg(benchmark::State& state)
{
    const std::string command = "cd '" + Folder()
        + "' && ffmpeg -v error -y -framerate 12 -i image_%04d.jpg -c:v mjpeg -q:v 3 -threads 1 ffmpeg.avi";
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
        const int status = std::system(command.c_str());
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpuStart;
        wall += seconds;
        state.SetIterationTime(seconds);
        if (status != 0)
            state.SkipWithError("ffmpeg failed");
    }
    Report(state, wall, cpu);
}

// The colour conversion alone, on one 640 x 480 frame.
void BM_BgrToYuv420(benchmark::State& state)
{
    const Bitmap frame = Scene(1);
    std::vector<uint8_t> y(kWidth * kHeight), cb(kWidth * kHeight / 4), cr(kWidth * kHeight / 4);
    const Yuv420Planes planes { y.data(), kWidth, cb.data(), kWidth / 2, cr.data(), kWidth / 2 };
    for (auto _ : state) {
        BgrToYuv420(frame.pixels.data(), kWidth * 3, kWidth, kHeight, planes, YuvRange::Full);
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(cb.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BgrToYuv420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegMotionJpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMotionJpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMpeg4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMpeg4KeyEvery12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMotionJpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Removal removal;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
