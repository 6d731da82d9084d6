#include "run/RunCore.h"

#include "capture/CaptureSource.h"
#include "delivery/CopyToShare.h"
#include "delivery/SendByFtp.h"
#include "delivery/SendBySftp.h"
#include "imaging/BitmapFile.h"
#include "run/DateTimeText.h"
#include "run/Stamp.h"
#include "settings/PathText.h"

#include <exception>

namespace {
const QString NoWebcamText = QStringLiteral("ATTENTION ! Pas de webcam détectée !");
const QString BadSettingsText = QStringLiteral("Erreurs dans les paramètres photo !");

// The bytes of a folder's path: the network folder comes from the folder
// chooser as an exact text, which names a folder whose name is not UTF-8 too.
std::string LocalPath(const QString& path)
{
    return PathText::ToBytes(path).toStdString();
}

QString ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

// Sets a flag for as long as it lives, whatever leaves the scope.
class FlagDuring {
public:
    explicit FlagDuring(bool& flag)
        : flag(flag)
    {
        flag = true;
    }
    ~FlagDuring() { flag = false; }
    FlagDuring(const FlagDuring&) = delete;
    FlagDuring& operator=(const FlagDuring&) = delete;

private:
    bool& flag;
};
} // namespace

RunCore::RunCore(RunHost& host, RunValues& values, std::optional<Bitmap>& previousFrame)
    : host(host)
    , values(values)
    , previousFrame(previousFrame)
{
    QObject::connect(&timer1, &QTimer::timeout, [this] { TimedTick(); });
    QObject::connect(&timer2, &QTimer::timeout, [this] { MotionTick(); });
    cameraRetry.setInterval(CameraRetryMs);
    QObject::connect(&cameraRetry, &QTimer::timeout, [this] { LookForCamera(); });
}

RunCore::~RunCore() = default;

RunCore::StartOutcome RunCore::Start()
{
    if (!host.CameraDetected()) {
        host.ShowRefusal(NoWebcamText);
        return StartOutcome::NoWebcam;
    }
    host.ClearJournal();
    // A run that starts while the webcam is lost shows it once more: the
    // journal that said so has just been emptied.
    webcamLossShown = false;
    const PhotoSettings photo = host.PhotoSettingsNow();
    if (!StartRunValues(values, photo.period1Text, photo.period2Text, photo.maxImagesText)) {
        host.ShowRefusal(BadSettingsText);
        return StartOutcome::BadSettings;
    }
    timer1.setInterval(Timer1IntervalMs(values));
    if (photo.motionMode) {
        timer2.setInterval(MotionTickMs);
        timer2.start();
        state = RunState::Motion;
    } else {
        timer1.start();
        state = RunState::Timed;
    }
    host.RunStateChanged(state);
    // The stamp's font (fontconfig's set-up, the glyphs of a date) is made
    // ready while the first tick is awaited rather than inside it.
    QTimer::singleShot(0, &timer1, [] { RenderStamp(DateTimeTextNow()); });
    return StartOutcome::Started;
}

void RunCore::Stop()
{
    ftp.Disconnect();
    // The next run tries active mode again, as the settings ask.
    ftp.ForgetPassiveServers();
    timer1.stop();
    timer2.stop();
    state = RunState::Idle;
    host.RunStateChanged(state);
}

void RunCore::TimedTick()
{
    RunTick(&SnapshotCycle::TimedSnapshot);
}

void RunCore::MotionTick()
{
    RunTick(&SnapshotCycle::MotionSnapshot);
}

void RunCore::ManualSnapshot()
{
    Cycle().ManualSnapshot();
}

void RunCore::RunTick(void (SnapshotCycle::*step)())
{
    if (tickInProgress || (webcamLost && webcamLossShown))
        return;
    const FlagDuring during(tickInProgress);
    grabGaveNoFrame = false;
    try {
        (Cycle().*step)();
    } catch (...) {
        sftp.Close();
        host.ShowError(ErrorText(std::current_exception()));
    }
    sftp.Close();
    if (webcamLost && grabGaveNoFrame)
        webcamLossShown = true;
}

void RunCore::CameraLost(const QString& reason)
{
    webcamLost = true;
    webcamLossShown = false;
    cameraRetry.start();
    host.AppendJournal(QStringLiteral("Webcam perdue : ") + reason, JournalLineKind::Alert);
}

void RunCore::CameraFound()
{
    webcamLost = false;
    webcamLossShown = false;
    cameraRetry.stop();
    host.AppendJournal(QStringLiteral("Webcam retrouvée"), JournalLineKind::Alert);
}

void RunCore::CameraReconnected()
{
    webcamLost = false;
    webcamLossShown = false;
    cameraRetry.stop();
}

void RunCore::LookForCamera()
{
    // The source tells its watchers when the camera is back, and they tell
    // the run (CameraFound).
    if (CaptureSource* source = host.Camera())
        source->LookForLostCamera();
}

void RunCore::Close()
{
    cameraRetry.stop();
    ftp.Disconnect();
    sftp.Close();
    previousFrame.reset();
    cycle.reset();
}

SnapshotCycle& RunCore::Cycle()
{
    if (!cycle)
        cycle = std::make_unique<SnapshotCycle>(Services(), values, previousFrame);
    return *cycle;
}

SnapshotServices RunCore::Services()
{
    SnapshotServices services;
    services.grabFrame = [this](Bitmap& frame) { return GrabFrame(frame); };
    services.photoSettings = [this] { return host.PhotoSettingsNow(); };
    services.motionSettings = [this] { return host.MotionSettingsNow(); };
    services.showDifference = [this](int difference) { host.ShowDifference(difference); };
    services.sendByFtp = [this](const std::vector<std::string>& names) { return SendByFtp(names); };
    services.copyToShare = [this](const std::vector<std::string>& names) { return CopyToShare(names); };
    services.appendJournal = [this](const QString& line) { host.AppendJournal(line, JournalLineKind::Information); };
    return services;
}

bool RunCore::GrabFrame(Bitmap& frame)
{
    CaptureSource* source = host.Camera();
    grabGaveNoFrame = source == nullptr || !source->TakeFrame(frame);
    if (grabGaveNoFrame)
        return false;
    // The frame as the capture driver writes it, for whoever reads it; the
    // tick goes on with the pixels in memory.
    WriteBitmapFile("image.bmp", frame);
    return true;
}

FtpWay RunCore::SendByFtp(const std::vector<std::string>& names)
{
    const FtpSettings settings = host.FtpSettingsNow();
    if (settings.sftp) {
        SftpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
            settings.password.toStdString(), settings.folder.toStdString() };
        destination.keyFile = settings.keyFile.toStdString();
        destination.fingerprint = settings.fingerprint.toStdString();
        sftp.Send(destination, LocalPath(host.ProgramFolder()), names);
        return FtpWay::Sftp;
    }
    const FtpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
        settings.password.toStdString(), settings.folder.toStdString(), settings.passive, settings.tls,
        settings.fingerprint.toStdString() };
    // Told once per server and run: the run's stop makes the client forget.
    ::SendByFtp(ftp, destination, LocalPath(host.ProgramFolder()), names, [this](const std::string& server) {
        host.AppendJournal(QStringLiteral("Mode passif utilisé pour ") + QString::fromStdString(server),
            JournalLineKind::Information);
    });
    return FtpWay::Ftp;
}

bool RunCore::CopyToShare(const std::vector<std::string>& names)
{
    return ::CopyToShare(names, LocalPath(host.PhotoSettingsNow().networkFolder), LocalPath(host.ProgramFolder()));
}
