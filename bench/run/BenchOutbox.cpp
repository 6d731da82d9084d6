// How soon a tick's own picture reaches the server with 100 numbered pairs
// waiting in the outbox, beside none waiting: the run core over the built-in
// test camera, a timed run of a 1 s period publishing image.jpg and a pair at
// every tick by FTP to pyftpdlib on loopback. The ticks fall due every period
// as Timer1 would make them; the time measured runs from a tick's due time to
// the journal line that says its picture was stored on the server, so a
// catch-up of the tick before that ran late would show in it. With a backlog
// the outbox is filled again to 100 pairs (image_1001 ... image_1100, copies
// of a real pair) before each tick, as after a long outage.
//
//   bench_outbox [ticks per mode, default 40] [period ms, default 1000]
//
// The modes alternate in blocks of ten ticks, so that both see the same load
// on the machine. Prints the median and the 95th percentile of each and their
// ratio, and how many pairs each tick sent again.

#include "PyFtpServer.h"
#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDevice.h"
#include "capture/TestCameraList.h"
#include "platform/ReplaceFile.h"
#include "run/RunCore.h"
#include "settings/StoredSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int BacklogPairs = 100;
constexpr int FirstBacklogNumber = 1001;
constexpr int BlockTicks = 10;

class BenchHost : public RunHost {
public:
    explicit BenchHost(CaptureDevice& camera)
        : camera(camera)
    {
    }
    PhotoSettings photo = InitialPhotoSettings();
    FtpSettings ftp;
    QString folder;
    QElapsedTimer* clock = nullptr;
    qint64 pictureStoredAtMs = -1; // when this tick's picture was journaled as stored
    int caughtUp = 0;
    QStringList errors;

    PhotoSettings PhotoSettingsNow() override { return photo; }
    FtpSettings FtpSettingsNow() override { return ftp; }
    MotionSettings MotionSettingsNow() override { return {}; }
    QString ProgramFolder() override { return folder; }
    CaptureSource* Camera() override { return camera.Source(); }
    bool CameraDetected() override { return true; }
    void ClearJournal() override { }
    void AppendJournal(const QString& line, JournalLineKind) override
    {
        if (line == QStringLiteral(" - Image transférée par ftp."))
            pictureStoredAtMs = clock->elapsed();
        else if (line.contains(QStringLiteral(" rattrapée ")))
            ++caughtUp;
    }
    void ShowRefusal(const QString& text) override { errors << text; }
    void ShowError(const QString& text) override { errors << text; }
    void ShowDifference(int) override { }
    void RunStateChanged(RunState) override { }
    void ShowWaiting(int) override { }

private:
    CaptureDevice& camera;
};

void CopyFile(const std::string& from, const std::string& to)
{
    if (CopyFileReplacing(from, to) != 0) {
        std::fprintf(stderr, "bench_outbox: cannot copy %s\n", from.c_str());
        std::exit(1);
    }
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const std::size_t index
        = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int ticksPerMode = argc > 1 ? std::max(BlockTicks, std::atoi(argv[1])) : 40;
    const int periodMs = argc > 2 ? std::max(200, std::atoi(argv[2])) : 1000;

    const ScratchFolder work(ScratchFolder::CurrentDirectory::ThisFolder);
    const PyFtpServer server;
    InstallCaptureDrivers(std::make_shared<TestCameraList>());
    CaptureDevice camera;
    camera.Open(0, 9, 9, 20);
    BenchHost host(camera);
    QElapsedTimer clock;
    clock.start();
    host.clock = &clock;
    host.folder = QString::fromStdString(work.Folder());
    host.photo.period1Text = QString::number(periodMs / 1000 > 0 ? periodMs / 1000 : 1);
    host.photo.period2Text = host.photo.period1Text;
    host.photo.publishByFtp = true;
    host.photo.storeByFtp = true;
    host.ftp.server = QStringLiteral("127.0.0.1");
    host.ftp.user = QString::fromStdString(server.User());
    host.ftp.password = QString::fromStdString(server.Password());
    host.ftp.folder = QStringLiteral("/");

    RunValues values;
    std::optional<Bitmap> previous;
    RunCore run(host, values, previous);
    run.Ftp().setPort(server.Port());
    if (run.Start() != RunCore::StartOutcome::Started)
        return 1;
    run.Timer1().stop(); // the ticks fall due by this program's own clock
    run.Timer1().setInterval(periodMs); // the budget follows the period
    QCoreApplication::processEvents();
    run.TimedTick(); // a first picture and pair, copied to make the backlog
    for (int i = 0; i < BacklogPairs; ++i) {
        const std::string number = std::to_string(FirstBacklogNumber + i);
        CopyFile("image_0001.jpg", "image_" + number + ".jpg");
        CopyFile("vimage_0001.jpg", "vimage_" + number + ".jpg");
    }
    std::string backlog;
    for (int i = 0; i < BacklogPairs; ++i)
        backlog += "ftp " + std::to_string(FirstBacklogNumber + i) + "\n";

    std::vector<double> latencyMs[2]; // [0]: none waiting, [1]: a backlog
    std::vector<int> caughtUp;
    qint64 dueMs = clock.elapsed() + periodMs;
    for (int tick = 0; tick < 2 * ticksPerMode; ++tick) {
        const int mode = (tick / BlockTicks) % 2;
        {
            std::ofstream file(work.File(Outbox::FileName), std::ios::trunc);
            if (mode == 1)
                file << backlog;
        }
        run.LoadOutbox();
        while (clock.elapsed() < dueMs) {
            QCoreApplication::processEvents(); // the camera's frames
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.pictureStoredAtMs = -1;
        host.caughtUp = 0;
        run.TimedTick();
        if (host.pictureStoredAtMs < 0) {
            std::fprintf(stderr, "bench_outbox: a picture did not reach the server: %s\n",
                host.errors.join(QLatin1Char('|')).toUtf8().constData());
            return 1;
        }
        latencyMs[mode].push_back(static_cast<double>(host.pictureStoredAtMs - dueMs));
        if (mode == 1)
            caughtUp.push_back(host.caughtUp);
        dueMs += periodMs;
    }
    run.Stop();
    camera.Close();

    std::printf("period %d ms, catch-up budget %d ms, %d ticks per mode\n", periodMs,
        std::min(periodMs / 2, 5000), ticksPerMode);
    const char* names[] = { "none waiting", "100 waiting" };
    for (int mode = 0; mode < 2; ++mode)
        std::printf(
            "%-13s due -> picture on the server: median %.1f ms, 95th percentile %.1f ms, most %.1f ms\n",
            names[mode], Percentile(latencyMs[mode], 0.5), Percentile(latencyMs[mode], 0.95),
            Percentile(latencyMs[mode], 1.0));
    std::printf("ratio of the 95th percentiles (goal at most 1.2): %.2f\n",
        Percentile(latencyMs[1], 0.95) / Percentile(latencyMs[0], 0.95));
    double sum = 0;
    for (const int count : caughtUp)
        sum += count;
    std::printf("pairs sent again per tick with 100 waiting: %.1f on average\n",
        sum / static_cast<double>(caughtUp.size()));
    return 0;
}
