// Run: QT_QPA_PLATFORM=offscreen build/bench/windows/bench_video_window
//
// What the video window adds to the compilation loop: each iteration compiles
// the same 300 JPEG pictures of 640 x 480 into video.avi with Motion JPEG at
// quality 93 (ffmpeg's -q:v 3), re-encoded or copied, either through the
// window's "CREER" (its compressor dialog answered at once, the preview of
// every picture, the message serving after every frame) or through the loop
// alone with no events, as bench_video does. The counter fps is frames per
// second of wall time. Target: re-encoding, the window keeps at least 90% of
// the loop's speed. On the copy path the preview bounds the window: every
// picture is still decoded for it (at the shown size, but all of its entropy
// data), which leaves it several times faster than re-encoding.

#include "controls/CompressorDialog.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"
#include "video/VideoCompilation.h"
#include "windows/VideoWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {
constexpr int Pictures = 300;
constexpr int Width = 640;
constexpr int Height = 480;
constexpr int QualityLikeFfmpegQ3 = 93;

// A camera-like picture: gradients and a disc that moves from one to the next.
Bitmap Scene(int step)
{
    Bitmap bitmap(Width, Height);
    const double cx = Width * (0.2 + 0.6 * (step % 60) / 60.0), cy = Height * 0.45, radius = Height * 0.2;
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
            row[3 * x] = static_cast<uint8_t>(disc ? 40 : 255 * x / Width);
            row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 : 255 * y / Height);
            row[3 * x + 2] = static_cast<uint8_t>(disc ? 90 : 128 + 100 * std::sin(x * 0.05 + y * 0.03));
        }
    }
    return bitmap;
}

// The folder of pictures, made once with our JPEG encoder (quality 85).
const QTemporaryDir& Folder()
{
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto made = std::make_unique<QTemporaryDir>();
        for (int n = 1; n <= Pictures; ++n)
            WriteJpegFile(made->filePath(QString::fromStdString(NumberedName("image_", n))).toStdString(),
                Scene(n), 85);
        return made;
    }();
    return *folder;
}

std::string VideoPath()
{
    return Folder().filePath(QStringLiteral("video.avi")).toStdString();
}

void Report(benchmark::State& state, double wallSeconds)
{
    state.counters["fps"] = Pictures * static_cast<double>(state.iterations()) / wallSeconds;
}

void ThroughTheWindow(benchmark::State& state, bool copyJpeg)
{
    TFvideo window;
    window.show();
    window.EdossierV->setText(Folder().path());
    double wall = 0;
    for (auto _ : state) {
        std::filesystem::remove(VideoPath());
        // The compressor dialog opens inside the click: answered from its own loop.
        QTimer::singleShot(0, window.Compression, [&window, copyJpeg] {
            CompressionOptions options = FindAviCompressor("mjpeg")->defaults;
            options.qualityPercent = QualityLikeFfmpegQ3;
            window.Compression->setOptions(options);
            window.Compression->setCopyJpeg(copyJpeg);
            window.Compression->Buttons->button(QDialogButtonBox::Ok)->click();
        });
        const auto start = std::chrono::steady_clock::now();
        window.BcreerClick();
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wall += seconds;
        state.SetIterationTime(seconds);
        if (window.AVIRecorder1.FrameCount() != Pictures)
            state.SkipWithError("not every picture became a frame");
    }
    Report(state, wall);
}

void TheLoopAlone(benchmark::State& state, bool copyJpeg)
{
    TAVIRecorder recorder;
    recorder.OnConfirmOverwrite = [](const std::string&) { return true; };
    recorder.OnChooseCompression = [] {
        CompressionOptions options = FindAviCompressor("mjpeg")->defaults;
        options.qualityPercent = QualityLikeFfmpegQ3;
        return std::optional(options);
    };
    VideoCompilation compilation(recorder);
    compilation.setCopyJpeg(copyJpeg);
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const VideoCompilation::Result result = compilation.Toggle(Folder().path().toStdString(), 12);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wall += seconds;
        state.SetIterationTime(seconds);
        if (result.frames != Pictures)
            state.SkipWithError("not every picture became a frame");
    }
    Report(state, wall);
}

void BM_WindowMotionJpeg(benchmark::State& state)
{
    ThroughTheWindow(state, false);
}
void BM_LoopMotionJpeg(benchmark::State& state)
{
    TheLoopAlone(state, false);
}
void BM_WindowMotionJpegCopy(benchmark::State& state)
{
    ThroughTheWindow(state, true);
}
void BM_LoopMotionJpegCopy(benchmark::State& state)
{
    TheLoopAlone(state, true);
}

BENCHMARK(BM_LoopMotionJpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowMotionJpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopMotionJpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowMotionJpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
