// The webcam path at 1920 x 1080 in Motion JPEG through libv4l2, over the UVC
// webcam simulated below libv4l2 (tests/support/SimulatedWebcam; the program
// installs its plugin into libv4l2's folder, as the tests do, so run it as
// root), the frames a noisy photograph-like scene of about 0.5 MB each:
//   Libv4l2Frame         one frame dequeued through libv4l2, which has
//                        libv4lconvert decode it into BGR24: CPU time a frame;
//   JpegDecodeInProcess  the same JPEG decoded by our own libjpeg-turbo
//                        decoder (imaging/Jpeg): CPU time;
//   DjpegCommand         `djpeg -pnm` on the same JPEG, process start
//                        included: the child's CPU time (its wall time as a
//                        counter);
//   LiveView             the main window previewing the webcam (30 frames a
//                        second, the preview at 15) for 4 s: CPU a frame shown,
//                        share of a core, frames decoded a frame shown;
//   LiveViewTicked       the same live view with a motion tick each second, as
//                        a run beside the live view takes its frames: CPU a
//                        frame shown, share of a core, frames decoded a frame
//                        shown;
//   MotionTick           a motion tick every 100 ms beside that preview: CPU a
//                        tick, frames decoded a tick;
//   HeadlessTicked       headless mode's own capture window (CaptureDevice, no
//                        view) with a motion tick each second: CPU a tick,
//                        share of a core, frames decoded a tick.
// The CPU times are the process's (libv4lconvert works in the caller's thread,
// Qt may paint on others); each frame also costs the simulated webcam a read
// of its scene file and a write into its node (about 0.1 ms).

#include "FixedPublishingHost.h"
#include "SimulatedWebcam.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDevice.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/TestCamera.h"
#include "capture/V4l2DriverList.h"
#include "capture/V4l2Io.h"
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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {
constexpr int Width = 1920;
constexpr int Height = 1080;

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The test camera's scene with a sensor's noise on it, so that the JPEG holds
// as much as a webcam's does.
Bitmap NoisyScene(int width, int height)
{
    Bitmap scene = TestCamera::RenderFrame(7, width, height);
    std::uint32_t random = 12345;
    for (std::uint8_t& sample : scene.pixels) {
        random = random * 1664525u + 1013904223u;
        const int noise = static_cast<int>(random >> 28) - 8;
        sample = static_cast<std::uint8_t>(std::clamp(sample + noise, 0, 255));
    }
    return scene;
}

// The simulated webcam in a folder of its own, at `framesPerSecond`, in Motion
// JPEG only at 1920 x 1080.
class WebcamRig {
public:
    explicit WebcamRig(std::uint32_t framesPerSecond)
    {
        installed = SimulatedWebcam::InstallPlugin();
        if (!installed.empty())
            return;
        SimulatedWebcam::Options options;
        options.modes = { { V4L2_PIX_FMT_MJPEG, Width, Height, framesPerSecond } };
        webcam.emplace(folder.path().toStdString() + "/video0", NoisyScene, options);
    }
    bool Ready(benchmark::State& state) const
    {
        if (!installed.empty())
            state.SkipWithError(installed.c_str());
        return installed.empty();
    }
    std::vector<std::uint8_t> Jpeg() const { return webcam->SceneBytes(webcam->Modes().front()); }

    QTemporaryDir folder;
    std::string installed;
    std::optional<SimulatedWebcam> webcam;
};

void Libv4l2Frame(benchmark::State& state)
{
    // A frame always due: each dequeue is a frame to convert.
    WebcamRig rig(10000);
    if (!rig.Ready(state))
        return;
    const int fd = v4l2_open(rig.webcam->Path().c_str(), O_RDWR | O_NONBLOCK);
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = Width;
    format.fmt.pix.height = Height;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    v4l2_requestbuffers request {};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (fd < 0 || v4l2_ioctl(fd, VIDIOC_S_FMT, &format) != 0
        || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24
        || v4l2_ioctl(fd, VIDIOC_REQBUFS, &request) != 0) {
        state.SkipWithError("the simulated webcam does not open through libv4l2");
        return;
    }
    std::vector<std::pair<void*, std::size_t>> mapped;
    for (unsigned index = 0; index < request.count; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        v4l2_ioctl(fd, VIDIOC_QUERYBUF, &buffer);
        mapped.emplace_back(
            v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset),
            buffer.length);
        v4l2_ioctl(fd, VIDIOC_QBUF, &buffer);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2_ioctl(fd, VIDIOC_STREAMON, &type);
    const std::uint32_t before = rig.webcam->Dequeued();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        while (v4l2_ioctl(fd, VIDIOC_DQBUF, &buffer) != 0 && errno == EAGAIN) { }
        benchmark::DoNotOptimize(mapped[buffer.index].first);
        v4l2_ioctl(fd, VIDIOC_QBUF, &buffer);
        state.SetIterationTime(ProcessCpuSeconds() - start);
    }
    if (rig.webcam->Dequeued() - before != state.iterations())
        state.SkipWithError("not one frame a dequeue");
    v4l2_ioctl(fd, VIDIOC_STREAMOFF, &type);
    for (const auto& [start, length] : mapped)
        v4l2_munmap(start, length);
    v4l2_close(fd);
    state.counters["jpeg_kB"] = static_cast<double>(rig.Jpeg().size()) / 1000;
}

void JpegDecodeInProcess(benchmark::State& state)
{
    WebcamRig rig(30);
    if (!rig.Ready(state))
        return;
    const std::vector<std::uint8_t> jpeg = rig.Jpeg();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        const Bitmap frame = DecodeJpeg(jpeg.data(), jpeg.size());
        benchmark::DoNotOptimize(frame.pixels.data());
        state.SetIterationTime(ProcessCpuSeconds() - start);
    }
}

void DjpegCommand(benchmark::State& state)
{
    WebcamRig rig(30);
    if (!rig.Ready(state))
        return;
    const std::string input = rig.folder.filePath(QStringLiteral("frame.jpg")).toStdString();
    const std::vector<std::uint8_t> jpeg = rig.Jpeg();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // PNM rows are written as they are decoded (a bitmap file's, bottom-up,
    // would be held back whole first), into nothing.
    std::vector<std::string> words { "djpeg", "-pnm", "-outfile", "/dev/null", input };
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    double wallSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        pid_t child = 0;
        if (posix_spawnp(&child, "djpeg", nullptr, nullptr, arguments.data(), environ) != 0) {
            state.SkipWithError("cannot start djpeg");
            return;
        }
        int status = 0;
        rusage usage {};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
        wallSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    state.counters["wall_ms"] = wallSeconds * 1000 / static_cast<double>(state.iterations());
}

// The system's calls, counting the frames converted (decoded, for a Motion
// JPEG webcam) by the driver's converter.
class CountingIo : public V4l2Io {
public:
    int Open(const std::string& path, int flags) override { return system->Open(path, flags); }
    int Close(int fd) override { return system->Close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        return system->Ioctl(fd, request, argument);
    }
    void* Mmap(std::size_t length, int protection, int flags, int fd, std::int64_t offset) override
    {
        return system->Mmap(length, protection, flags, fd, offset);
    }
    int Munmap(void* start, std::size_t length) override { return system->Munmap(start, length); }
    int WaitReadable(int fd, int timeoutMs) override { return system->WaitReadable(fd, timeoutMs); }
    int QueryCapability(const std::string& path, v4l2_capability& capability) override
    {
        return system->QueryCapability(path, capability);
    }
    std::unique_ptr<V4l2Converter> Converter(int fd) override
    {
        std::unique_ptr<V4l2Converter> converter = system->Converter(fd);
        if (!converter)
            return nullptr;
        return std::make_unique<Counting>(std::move(converter), converted);
    }

    std::uint32_t converted = 0;

private:
    struct Counting : V4l2Converter {
        Counting(std::unique_ptr<V4l2Converter> converter, std::uint32_t& count)
            : converter(std::move(converter))
            , count(count)
        {
        }
        int TryFormat(v4l2_format& target, v4l2_format& source) override
        {
            return converter->TryFormat(target, source);
        }
        int EnumFrameSizes(v4l2_frmsizeenum& entry) override { return converter->EnumFrameSizes(entry); }
        int Convert(const v4l2_format& source, const v4l2_format& target, const std::uint8_t* frame,
            std::size_t size, std::uint8_t* rows, std::size_t capacity) override
        {
            ++count;
            return converter->Convert(source, target, frame, size, rows, capacity);
        }
        std::unique_ptr<V4l2Converter> converter;
        std::uint32_t& count;
    };
    std::shared_ptr<V4l2Io> system = V4l2Io::System();
};

// The program's main window over the webcam (named as --camera names it), at
// 1920 x 1080, in a working folder of its own.
class WindowRig {
public:
    WindowRig()
        : webcam(30)
    {
        if (!webcam.installed.empty())
            return;
        QDir::setCurrent(work.path());
        // The capture window the main window's camera makes, kept at hand.
        const std::shared_ptr<DriverList> drivers = V4l2DriverList::Device(webcam.webcam->Path(), io);
        InstallCaptureWindowMaker([this, drivers](const CaptureWindowRequest&) {
            window = std::make_shared<AviCapWindow>(drivers);
            return window;
        });
        form = std::make_unique<TForm1>();
        std::string error;
        ready = window && window->Driver() != nullptr
            && window->Driver()->SetFrameSize({ Width, Height }, error);
        const TOnFrameVideoEvent shown = form->CAM->OnFrame;
        form->CAM->OnFrame = [this, shown](TCamera* sender, std::uint32_t handle, PVIDEOHDR header) {
            ++framesShown;
            shown(sender, handle, header);
        };
    }
    ~WindowRig()
    {
        form.reset();
        InstallCaptureWindowMaker(nullptr);
    }
    static void Run(int milliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Frames decoded so far: those the driver's converter was handed.
    std::uint32_t Decoded() const { return io->converted; }

    WebcamRig webcam;
    std::shared_ptr<CountingIo> io = std::make_shared<CountingIo>();
    QTemporaryDir work;
    std::unique_ptr<TForm1> form;
    std::shared_ptr<AviCapWindow> window;
    bool ready = false;
    int framesShown = 0;
};

// A motion cycle over a camera's seam whose grab is the run's: the frame the
// capture window's seam hands over, written to image.bmp.
class MotionCycle {
public:
    explicit MotionCycle(std::function<CaptureSource*()> seam)
    {
        services.grabFrame = [seam](Bitmap& frame) {
            CaptureSource* camera = seam();
            if (camera == nullptr || !camera->TakeFrame(frame))
                return false;
            WriteBitmapFile(GrabbedFrameFile, frame);
            return true;
        };
        services.photoSettings = [] {
            PhotoSettings settings;
            settings.quality = 85;
            return settings;
        };
        services.motionSettings = [] { return MotionSettings { 100, 64 }; };
        services.showDifference = [](int) {};
        services.appendJournal = [](const QString&) {};
        cycle.emplace(services, publisher, run, previous);
    }
    void Tick() { cycle->MotionSnapshot(); }

private:
    RunValues run;
    std::optional<Bitmap> previous;
    // Nothing is published: the host's settings name no destination.
    FixedPublishingHost host;
    Publisher publisher { host };
    SnapshotServices services;
    std::optional<SnapshotCycle> cycle;
};

// The live view over the simulated webcam, by itself (4 s) or with a motion
// tick of the run's each second beside it (8 s): the CPU per frame shown and
// the decodes per frame shown.
void MeasureLiveView(benchmark::State& state, bool ticked)
{
    WindowRig rig;
    if (!rig.webcam.Ready(state))
        return;
    if (!rig.ready) {
        state.SkipWithError("no capture window over the webcam");
        return;
    }
    MotionCycle cycle([&rig] { return rig.form->CAM->Source(); });
    WindowRig::Run(500); // the stream settled
    if (ticked)
        cycle.Tick(); // the first check has no previous frame
    for (auto _ : state) {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { cycle.Tick(); });
        const int shownBefore = rig.framesShown;
        const std::uint32_t decodedBefore = rig.Decoded();
        const double start = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        if (ticked)
            ticker.start(1000);
        WindowRig::Run(ticked ? 8000 : 4000);
        ticker.stop();
        const double cpu = ProcessCpuSeconds() - start;
        const int shown = rig.framesShown - shownBefore;
        if (shown == 0) {
            state.SkipWithError("no frame shown");
            return;
        }
        state.SetIterationTime(cpu / shown);
        state.counters["frames_shown_per_s"] = shown * 1000.0 / static_cast<double>(clock.elapsed());
        state.counters["core_percent"] = cpu * 100000.0 / static_cast<double>(clock.elapsed());
        state.counters["decoded_per_shown"] = static_cast<double>(rig.Decoded() - decodedBefore) / shown;
    }
}

void LiveView(benchmark::State& state)
{
    MeasureLiveView(state, false);
}

void LiveViewTicked(benchmark::State& state)
{
    MeasureLiveView(state, true);
}

void MotionTick(benchmark::State& state)
{
    WindowRig rig;
    if (!rig.webcam.Ready(state))
        return;
    if (!rig.ready) {
        state.SkipWithError("no capture window over the webcam");
        return;
    }
    MotionCycle cycle([&rig] { return rig.form->CAM->Source(); });
    WindowRig::Run(500);
    cycle.Tick(); // the first check has no previous frame
    for (auto _ : state) {
        double tickCpu = 0;
        int ticks = 0;
        std::uint32_t decodedInTicks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const std::uint32_t decodedBefore = rig.Decoded();
            const double start = ProcessCpuSeconds();
            cycle.Tick();
            tickCpu += ProcessCpuSeconds() - start;
            decodedInTicks += rig.Decoded() - decodedBefore;
            ++ticks;
        });
        ticker.start(100);
        WindowRig::Run(4000);
        ticker.stop();
        if (ticks == 0) {
            state.SkipWithError("no tick");
            return;
        }
        state.SetIterationTime(tickCpu / ticks);
        state.counters["decoded_per_tick"] = static_cast<double>(decodedInTicks) / ticks;
    }
}

void HeadlessTicked(benchmark::State& state)
{
    WebcamRig webcam(30);
    if (!webcam.Ready(state))
        return;
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const auto io = std::make_shared<CountingIo>();
    InstallCaptureDrivers(V4l2DriverList::Device(webcam.webcam->Path(), io));
    CaptureDevice camera;
    try {
        camera.Open(0, 9, 9, 1000 / 15); // as headless mode opens its own
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    MotionCycle cycle([&camera] { return camera.Source(); });
    WindowRig::Run(500);
    cycle.Tick(); // the first check has no previous frame
    for (auto _ : state) {
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            cycle.Tick();
            ++ticks;
        });
        const std::uint32_t decodedBefore = io->converted;
        const double start = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        ticker.start(1000);
        WindowRig::Run(8000);
        ticker.stop();
        const double cpu = ProcessCpuSeconds() - start;
        if (ticks == 0) {
            state.SkipWithError("no tick");
            return;
        }
        state.SetIterationTime(cpu / ticks);
        state.counters["core_percent"] = cpu * 100000.0 / static_cast<double>(clock.elapsed());
        state.counters["decoded_per_tick"] = static_cast<double>(io->converted - decodedBefore) / ticks;
    }
    camera.Close();
    InstallCaptureWindowMaker(nullptr);
}

BENCHMARK(Libv4l2Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(JpegDecodeInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(DjpegCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(LiveView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LiveViewTicked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HeadlessTicked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MotionTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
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
