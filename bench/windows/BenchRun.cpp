// The cost of a capture run's ticks, through the real capture component over
// the built-in test camera, in a temporary working folder:
//   MotionTickNoPicture  grab to image.bmp (the frame kept in memory), comparison
//                        with the previous frame; the gate says no;
//   JpegEncode85         one JPEG encode of the same frame at quality 85, in memory;
//   TimedTick            grab to image.jpg written, stamp included, no delivery;
//   CjpegCommand         wall time of `cjpeg -quality 85 -baseline` on the same
//                        image.bmp, process start included.
// Targets: a motion tick costs at most half an encode; a timed tick at most one
// cjpeg.

#include "FixedPublishingHost.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/TestCameraList.h"
#include "capture/WindowManager.h"
#include "controls/Camera.h"
#include "imaging/BitmapFile.h"
#include "imaging/Jpeg.h"
#include "run/MotionGate.h"
#include "run/Publisher.h"
#include "run/RunValues.h"
#include "run/SnapshotCycle.h"
#include "run/WorkingFiles.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {
// The program's main window over the test camera at the size asked, in a
// working folder of its own that is the current directory.
class CameraRig {
public:
    CameraRig(int width, int height)
    {
        QDir::setCurrent(folder.path());
        // The capture window the main window's camera makes, kept at hand.
        const auto drivers = std::make_shared<TestCameraList>();
        std::shared_ptr<AviCapWindow> window;
        InstallCaptureWindowMaker([&](const CaptureWindowRequest&) {
            window = std::make_shared<AviCapWindow>(drivers);
            return window;
        });
        form = std::make_unique<TForm1>();
        std::string error;
        ready = window && window->Driver() != nullptr
            && window->Driver()->SetFrameSize({ width, height }, error);
    }
    ~CameraRig()
    {
        form.reset();
        InstallCaptureWindowMaker(nullptr);
    }

    SnapshotCycle Cycle(int threshold)
    {
        SnapshotServices services;
        // The run's grab: the frame the camera's seam hands over, written to
        // image.bmp.
        services.grabFrame = [this](Bitmap& frame) {
            CaptureSource* camera = form->CAM->Source();
            if (camera == nullptr || !camera->TakeFrame(frame))
                return false;
            WriteBitmapFile(GrabbedFrameFile, frame);
            return true;
        };
        services.photoSettings = [] {
            PhotoSettings settings;
            settings.quality = 85;
            settings.thumbnailWidthText = QStringLiteral("80");
            return settings;
        };
        services.motionSettings = [threshold] { return MotionSettings { threshold, 64 }; };
        services.showDifference = [this](int difference) { lastDifference = difference; };
        services.appendJournal = [](const QString&) {};
        return SnapshotCycle(services, publisher, run, previous);
    }

    bool ready = false;
    int lastDifference = 0;
    RunValues run;
    std::optional<Bitmap> previous;
    // Nothing is published: the host's settings name no destination.
    FixedPublishingHost host;
    Publisher publisher { host };

private:
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
};

void MotionTickNoPicture(benchmark::State& state)
{
    CameraRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.ready) {
        state.SkipWithError("no test camera");
        return;
    }
    SnapshotCycle cycle = rig.Cycle(100);
    cycle.MotionSnapshot(); // the first check has no previous frame
    for (auto _ : state)
        cycle.MotionSnapshot();
    if (QFileInfo::exists(QStringLiteral("image.jpg")) && rig.lastDifference >= 100)
        state.SkipWithError("the gate took pictures");
}

void JpegEncode85(benchmark::State& state)
{
    CameraRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.ready) {
        state.SkipWithError("no test camera");
        return;
    }
    rig.Cycle(100).ManualSnapshot();
    const Bitmap frame = ReadBitmapFile("image.bmp");
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeJpeg(frame, 85).size());
}

void TimedTick(benchmark::State& state)
{
    CameraRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.ready) {
        state.SkipWithError("no test camera");
        return;
    }
    SnapshotCycle cycle = rig.Cycle(100);
    for (auto _ : state)
        cycle.TimedSnapshot();
}

void CjpegCommand(benchmark::State& state)
{
    CameraRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!rig.ready) {
        state.SkipWithError("no test camera");
        return;
    }
    rig.Cycle(100).ManualSnapshot(); // image.bmp from the camera
    char program[] = "cjpeg";
    char quality[] = "-quality";
    char value[] = "85";
    char baseline[] = "-baseline";
    char output[] = "-outfile";
    char outputName[] = "cjpeg.jpg";
    char input[] = "image.bmp";
    char* arguments[] = { program, quality, value, baseline, output, outputName, input, nullptr };
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) {
            state.SkipWithError("cannot start cjpeg");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cjpeg failed");
            return;
        }
    }
}

#define FRAME_SIZES ->Args({ 640, 480 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(MotionTickNoPicture) FRAME_SIZES;
BENCHMARK(JpegEncode85) FRAME_SIZES;
BENCHMARK(TimedTick) FRAME_SIZES;
BENCHMARK(CjpegCommand) FRAME_SIZES;
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
