#include "run/RunCore.h"

#include "delivery/CopyToShare.h"
#include "delivery/SendByFtp.h"
#include "delivery/SendBySftp.h"
#include "imaging/BitmapFile.h"
#include "platform/Exception.h"
#include "run/DateTimeText.h"
#include "run/Stamp.h"
#include "run/WorkingFiles.h"
#include "settings/PathText.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <unistd.h>

namespace {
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

RunCore::~RunCore()
{
    StopWatchingCamera();
}

RunCore::StartOutcome RunCore::Start()
{
    if (!host.CameraDetected()) {
        host.ShowRefusal(QString::fromUtf8(NoWebcamText));
        return StartOutcome::NoWebcam;
    }
    host.ClearJournal();
    LoadOutbox();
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
    if (tickInProgress)
        return;
    const FlagDuring during(tickInProgress);
    std::exception_ptr error;
    TickDeliveries deliveries;
    // While the camera is away and that was shown, the tick takes no picture
    // (each would fail at its grab) but the waiting pairs still go.
    if (!(webcamLost && webcamLossShown)) {
        grabGaveNoFrame = false;
        try {
            (Cycle().*step)();
        } catch (...) {
            error = std::current_exception();
        }
        deliveries = Cycle().LastDeliveries();
        if (webcamLost && grabGaveNoFrame)
            webcamLossShown = true;
    }
    const QString outboxError = CatchUp(deliveries);
    sftp.Close();
    if (error || !outboxError.isEmpty()) {
        QString text = error ? ErrorText(error) : QString();
        if (!outboxError.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + outboxError;
        host.ShowError(text);
    }
}

void RunCore::CameraLost(const std::string& reason)
{
    webcamLost = true;
    webcamLossShown = false;
    cameraLostFor.start();
    cameraRetry.start(CameraRetryMs);
    host.AppendJournal(
        QStringLiteral("Webcam perdue : ") + QString::fromUtf8(reason), JournalLineKind::Alert);
}

void RunCore::CameraFound()
{
    webcamLost = false;
    webcamLossShown = false;
    cameraRetry.stop();
    host.AppendJournal(QStringLiteral("Webcam retrouvée"), JournalLineKind::Alert);
}

void RunCore::CameraConnected()
{
    webcamLost = false;
    webcamLossShown = false;
    cameraRetry.stop();
    FollowCamera();
}

void RunCore::SourceGone()
{
    watchedCamera = nullptr;
}

void RunCore::FollowCamera()
{
    CaptureSource* camera = host.Camera();
    if (camera == watchedCamera)
        return;
    StopWatchingCamera();
    watchedCamera = camera;
    if (camera != nullptr)
        camera->Watch(*this);
}

void RunCore::StopWatchingCamera()
{
    if (watchedCamera != nullptr)
        watchedCamera->Unwatch(*this);
    watchedCamera = nullptr;
}

void RunCore::LookForCamera()
{
    // The seam tells the run when the camera is back (CameraFound).
    FollowCamera();
    if (watchedCamera != nullptr)
        watchedCamera->LookForLostCamera();
    if (webcamLost && cameraRetry.isActive())
        cameraRetry.setInterval(CameraRetryIntervalMs(cameraLostFor.elapsed()));
}

int RunCore::CameraRetryIntervalMs(std::int64_t lostForMs)
{
    return static_cast<int>(std::clamp<std::int64_t>(lostForMs / 4, CameraRetryMs, MaxCameraRetryMs));
}

void RunCore::Close()
{
    cameraRetry.stop();
    StopWatchingCamera();
    ftp.Disconnect();
    sftp.Close();
    previousFrame.reset();
    cycle.reset();
}

void RunCore::LoadOutbox()
{
    const std::string folder = LocalPath(host.ProgramFolder());
    bool keep = false;
    if (outbox.Unsaved() && outbox.Path() == folder + Outbox::FileName) {
        // What could not be written is still known here: the file is older.
        try {
            outbox.Save();
        } catch (const std::exception&) {
            keep = true;
        }
    }
    if (!keep)
        outbox.Load(folder);
    host.ShowWaiting(outbox.WaitingPairs());
}

int RunCore::CatchUpBudgetMs() const
{
    const int intervalMs = state == RunState::Motion ? timer2.interval() : timer1.interval();
    return std::clamp(intervalMs / 2, 0, MaxCatchUpMs);
}

void RunCore::PairMade(std::int32_t number, const std::vector<PairDestination>& destinations)
{
    // Written before any delivery is tried, and taken out as each destination
    // confirms: a kill in between sends the pair again, never forgets it.
    for (const PairDestination destination : destinations)
        outbox.Add(destination, number, false);
    outbox.Save();
}

void RunCore::NotePair(PairDestination destination, std::int32_t number, bool delivered)
{
    // Delivered: the destination has the pair as it stands now (a slot that
    // waited since the ring last came round to it included). Saved at the
    // tick's end, after the catch-up.
    if (delivered)
        outbox.Remove(destination, number);
    else
        outbox.Add(destination, number);
    host.ShowWaiting(outbox.WaitingPairs());
}

QString RunCore::CatchUp(const TickDeliveries& tick)
{
    if (outbox.Empty() && !outbox.Unsaved())
        return {};
    QString error;
    const auto save = [&] {
        try {
            outbox.Save();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        host.ShowWaiting(outbox.WaitingPairs());
        return error;
    };
    const PhotoSettings photo = host.PhotoSettingsNow();
    if (!photo.catchUp || !Going())
        return save();
    const auto now = std::chrono::steady_clock::now();
    const int budgetMs = CatchUpBudgetMs();
    const bool motion = state == RunState::Motion;
    constexpr PairDestination destinations[] = { PairDestination::Ftp, PairDestination::Share };
    bool eligible[2] = {};
    for (const PairDestination destination : destinations) {
        const auto index = static_cast<std::size_t>(destination);
        const DeliveryOutcome outcome = destination == PairDestination::Ftp ? tick.ftp : tick.share;
        if (outcome == DeliveryOutcome::Failed)
            lastFailure[index] = now;
        else if (outcome == DeliveryOutcome::Worked)
            lastFailure[index].reset();
        const bool wanted = destination == PairDestination::Ftp
            ? photo.storeByFtp
            : photo.storeToNetwork && !photo.networkFolder.isEmpty();
        // A destination down is tried once a tick, and in a motion run (ten
        // ticks a second) once a second: a dead server is not hammered.
        const bool resting = lastFailure[index]
            && (outcome == DeliveryOutcome::Failed
                || (motion && now - *lastFailure[index] < std::chrono::milliseconds(DownDestinationRetryMs)));
        eligible[index] = wanted && !resting && outbox.Waiting(destination) > 0;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    const QString folder = host.ProgramFolder();
    bool sentAny = true;
    while ((eligible[0] || eligible[1]) && sentAny) {
        sentAny = false;
        // One pair for each destination in turn, so that one cannot take the
        // whole budget from the other.
        for (const PairDestination destination : destinations) {
            const auto index = static_cast<std::size_t>(destination);
            if (!eligible[index])
                continue;
            const int leftMs = budgetMs - static_cast<int>(elapsed.elapsed());
            if (leftMs < MinCatchUpTryMs) {
                eligible[0] = eligible[1] = false;
                break;
            }
            const std::int32_t number = *outbox.Oldest(destination);
            const std::vector<std::string> pair = PairNames(number);
            const bool made = std::all_of(pair.begin(), pair.end(), [&](const std::string& name) {
                return ::access(LocalPath(folder + QString::fromStdString(name)).c_str(), R_OK) == 0;
            });
            if (!made) {
                // Removed from the program's folder since: there is nothing left to send.
                outbox.Remove(destination, number);
                host.AppendJournal(QStringLiteral(" - Image ") + QString::fromStdString(pair[0])
                        + QStringLiteral(" introuvable : elle ne sera pas rattrapée."),
                    JournalLineKind::Information);
                sentAny = true;
            } else {
                try {
                    const QString way = SendWaitingPair(destination, number, leftMs);
                    outbox.Remove(destination, number);
                    host.AppendJournal(CaughtUpLine(number, way), JournalLineKind::Information);
                    sentAny = true;
                } catch (const std::exception&) {
                    // Still down: the pair waits, and the destination until the next tick.
                    lastFailure[index] = std::chrono::steady_clock::now();
                    eligible[index] = false;
                }
            }
            if (outbox.Waiting(destination) == 0)
                eligible[index] = false;
        }
    }
    return save();
}

QString RunCore::SendWaitingPair(PairDestination destination, std::int32_t number, int limitMs)
{
    const std::vector<std::string> pair = PairNames(number);
    if (destination == PairDestination::Share) {
        if (!CopyToShare(pair))
            throw Exception("network folder not reached");
        return QStringLiteral("sur le réseau");
    }
    const FtpTimeouts limits { limitMs, limitMs, limitMs, limitMs };
    return SendByFtp(pair, &limits) == FtpWay::Sftp ? QStringLiteral("par sftp") : QStringLiteral("par ftp");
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
    services.appendJournal
        = [this](const QString& line) { host.AppendJournal(line, JournalLineKind::Information); };
    services.pairMade = [this](std::int32_t number, const std::vector<PairDestination>& destinations) {
        PairMade(number, destinations);
    };
    services.notePair = [this](PairDestination destination, std::int32_t number, bool delivered) {
        NotePair(destination, number, delivered);
    };
    return services;
}

bool RunCore::GrabFrame(Bitmap& frame)
{
    FollowCamera();
    grabGaveNoFrame = watchedCamera == nullptr || !watchedCamera->TakeFrame(frame);
    if (grabGaveNoFrame)
        return false;
    // The frame as the capture driver writes it, for whoever reads it; the
    // tick goes on with the pixels in memory.
    WriteBitmapFile(GrabbedFrameFile, frame);
    return true;
}

FtpWay RunCore::SendByFtp(const std::vector<std::string>& names, const FtpTimeouts* limits)
{
    const FtpSettings settings = host.FtpSettingsNow();
    if (settings.sftp) {
        SftpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
            settings.password.toStdString(), settings.folder.toStdString() };
        destination.keyFile = settings.keyFile.toStdString();
        destination.fingerprint = settings.fingerprint.toStdString();
        sftp.Send(destination, LocalPath(host.ProgramFolder()), names, limits ? *limits : FtpTimeouts {});
        return FtpWay::Sftp;
    }
    const FtpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
        settings.password.toStdString(), settings.folder.toStdString(), settings.passive, settings.tls,
        settings.fingerprint.toStdString() };
    // The client's own time-outs come back whatever happens.
    const FtpTimeouts ownLimits = ftp.Timeouts();
    struct RestoreLimits {
        FtpClient& client;
        const FtpTimeouts& limits;
        ~RestoreLimits() { client.setTimeouts(limits); }
    } restore { ftp, ownLimits };
    if (limits)
        ftp.setTimeouts(*limits);
    // Told once per server and run: the run's stop makes the client forget.
    ::SendByFtp(ftp, destination, LocalPath(host.ProgramFolder()), names, [this](const std::string& server) {
        host.AppendJournal(QStringLiteral("Mode passif utilisé pour ") + QString::fromStdString(server),
            JournalLineKind::Information);
    });
    return FtpWay::Ftp;
}

bool RunCore::CopyToShare(const std::vector<std::string>& names)
{
    return ::CopyToShare(
        names, LocalPath(host.PhotoSettingsNow().networkFolder), LocalPath(host.ProgramFolder()));
}
