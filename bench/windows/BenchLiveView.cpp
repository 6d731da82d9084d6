// The live-view path of the main window: a frame from the capture driver
// (the test camera) through the capture window's preview tick and the frame
// event into IM, then IM and the capture window's own view painted. The
// counter core_percent_at_15fps is the share of one core, in percent, that the
// path costs at the default preview rate (15 frames a second), from the wall
// time per frame (Qt may convert large pictures on worker threads, which the
// CPU time of this thread would not show).

#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCamera.h"
#include "capture/TestCameraList.h"
#include "capture/WindowManager.h"
#include "controls/TImage.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
void LiveView(benchmark::State& state)
{
    const FrameSize size { static_cast<int>(state.range(0)), static_cast<int>(state.range(1)) };
    // The capture window the main window's camera makes, kept at hand.
    const auto drivers = std::make_shared<TestCameraList>();
    std::shared_ptr<AviCapWindow> window;
    InstallCaptureWindowMaker([&](const CaptureWindowRequest&) {
        window = std::make_shared<AviCapWindow>(drivers);
        return window;
    });
    auto form = std::make_unique<TForm1>();
    if (!window || window->Driver() == nullptr) {
        state.SkipWithError("no capture window");
        return;
    }
    std::string error;
    if (!window->Driver()->SetFrameSize(size, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    QImage screen(form->IM->size(), QImage::Format_RGB32);
    QImage panel(form->CAM->size(), QImage::Format_RGB32);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window->PreviewTick();
        form->IM->render(&screen);
        form->CAM->render(&panel);
        benchmark::DoNotOptimize(screen.constBits());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (form->IM->Picture().size() != QSize(size.width, size.height))
        state.SkipWithError("the live view did not receive the frames");
    state.counters["core_percent_at_15fps"] = seconds / static_cast<double>(state.iterations()) * 15 * 100;
    form.reset();
    InstallCaptureWindowMaker(nullptr);
}

// The test camera alone: what the driver side of the path costs.
void TestCameraFrame(benchmark::State& state)
{
    TestCamera camera;
    std::string error;
    camera.SetFrameSize({ static_cast<int>(state.range(0)), static_cast<int>(state.range(1)) }, error);
    Bitmap frame;
    for (auto _ : state) {
        camera.ReadFrame(frame, 0);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

BENCHMARK(LiveView)->Args({ 640, 480 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TestCameraFrame)
    ->Args({ 640, 480 })
    ->Args({ 1920, 1080 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
