/*
 * Runs a capture from three Qt timers: two give the ticks of a timed or a motion run, and the
 * third looks for a lost camera. RunTick calls one step of the snapshot cycle, which comes back
 * through the functions bound in Services for its frame and settings; the publisher then gets a
 * bounded time for the waiting pairs. The camera's notices set webcamLost and webcamLossShown,
 * which the next tick reads to decide whether to grab at all. Start must have the run values
 * accepted before Timer1 takes its interval from them.
 */
#include "run/RunCore.h"

#include "capture/CaptureSource.h"
#include "imaging/BitmapFile.h"
#include "run/DateTimeText.h"
#include "run/Stamp.h"
#include "run/WorkingFiles.h"

#include <algorithm>
#include <exception>

namespace {
const QString BadSettingsText = QStringLiteral("Erreurs dans les paramètres photo !");

// Rethrowing is the only way to reach what an exception_ptr holds. The pointer must not be null,
// so RunTick tests it first.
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
    // Writes false rather than the earlier value, so a second guard on the same flag would clear
    // it too early; RunTick tests the flag before making one.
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
    , publisher(host)
{
    QObject::connect(&timer1, &QTimer::timeout, [this] { TimedTick(); });
    QObject::connect(&timer2, &QTimer::timeout, [this] { MotionTick(); });
    cameraRetry.setInterval(CameraRetryMs);
    QObject::connect(&cameraRetry, &QTimer::timeout, [this] { LookForCamera(); });
}

RunCore::~RunCore()
{
    // The source was given this object as its watcher, so it must let go before the object is
    // destroyed.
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
    // A refusal here comes after the journal was emptied and the outbox read, but before this call
    // starts a timer or changes the state.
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
    publisher.Stop();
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
    // Goes round RunTick, so a grab is tried even while a shown camera loss keeps the ticks from
    // grabbing.
    Cycle().ManualSnapshot();
}

// The step's exception is kept rather than passed on, so that the outbox work and EndTick still
// follow a failed step. Its text and the outbox's then share one error box, on separate lines.
void RunCore::RunTick(void (SnapshotCycle::*step)())
{
    if (tickInProgress)
        return;
    const FlagDuring during(tickInProgress);
    std::exception_ptr error;
    // While the camera is away and that was shown, the tick takes no picture
    // (each would fail at its grab) but the waiting pairs still go.
    if (webcamLost && webcamLossShown) {
        // The cycle's step makes this call itself; here the step is skipped, so the tick is opened
        // by hand.
        publisher.BeginTick();
    } else {
        // A step may throw before it reaches its grab. A true left from an earlier tick would then
        // count that error as the showing of the camera's loss.
        grabGaveNoFrame = false;
        try {
            (Cycle().*step)();
        } catch (...) {
            error = std::current_exception();
        }
        // A missing frame without a reported loss does not silence the next ticks: each tries its
        // grab again and shows its own error.
        if (webcamLost && grabGaveNoFrame)
            webcamLossShown = true;
    }
    // With the run stopped, nothing more is sent and the outbox is only saved.
    const QString outboxError
        = Going() ? publisher.CatchUp(CatchUpBudgetMs(), state == RunState::Motion) : publisher.SaveOutbox();
    publisher.EndTick();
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
    // Restores the short interval, which an earlier loss may have stretched.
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
    // Only drops the pointer: no Unwatch goes to the source that gives this notice.
    watchedCamera = nullptr;
}

void RunCore::FollowCamera()
{
    CaptureSource* camera = host.Camera();
    if (camera == watchedCamera)
        return;
    // Must come before the assignment, because it unwatches through watchedCamera and then sets it
    // to null.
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
    // The look may already have brought CameraFound, which stops the timer; the interval grows
    // only while the camera is still away.
    if (webcamLost && cameraRetry.isActive())
        cameraRetry.setInterval(CameraRetryIntervalMs(cameraLostFor.elapsed()));
}

int RunCore::CameraRetryIntervalMs(std::int64_t lostForMs)
{
    // Away for 6 s gives 1500, raised to 2000; 60 s gives 15000; from 120 s on it stays at 30000.
    // Clamping in 64 bits before the cast keeps a long absence within int.
    return static_cast<int>(std::clamp<std::int64_t>(lostForMs / 4, CameraRetryMs, MaxCameraRetryMs));
}

void RunCore::Close()
{
    cameraRetry.stop();
    StopWatchingCamera();
    publisher.Close();
    previousFrame.reset();
    cycle.reset();
}

void RunCore::LoadOutbox()
{
    publisher.LoadOutbox();
}

int RunCore::CatchUpBudgetMs() const
{
    const int intervalMs = state == RunState::Motion ? timer2.interval() : timer1.interval();
    // A motion run's 100 ms leaves 50 ms; a timed run of 4 s leaves 2000 ms, and from 10 s on the
    // limit of 5000 holds.
    return std::clamp(intervalMs / 2, 0, MaxCatchUpMs);
}

SnapshotCycle& RunCore::Cycle()
{
    if (!cycle)
        cycle = std::make_unique<SnapshotCycle>(Services(), publisher, values, previousFrame);
    return *cycle;
}

SnapshotServices RunCore::Services()
{
    // dateTimeText is left unbound, so the struct's default, the clock's current reading, stays in
    // force.
    SnapshotServices services;
    services.grabFrame = [this](Bitmap& frame) { return GrabFrame(frame); };
    services.photoSettings = [this] { return host.PhotoSettingsNow(); };
    services.motionSettings = [this] { return host.MotionSettingsNow(); };
    services.showDifference = [this](int difference) { host.ShowDifference(difference); };
    services.appendJournal
        = [this](const QString& line) { host.AppendJournal(line, JournalLineKind::Information); };
    return services;
}

bool RunCore::GrabFrame(Bitmap& frame)
{
    FollowCamera();
    // The test for null comes first, so TakeFrame is not called without a source. The result is
    // kept in a member because the cycle turns a missing frame into an exception, which RunTick
    // could not tell from other errors.
    grabGaveNoFrame = watchedCamera == nullptr || !watchedCamera->TakeFrame(frame);
    if (grabGaveNoFrame)
        return false;
    // The frame as the capture driver writes it, for whoever reads it; the
    // tick goes on with the pixels in memory.
    WriteBitmapFile(GrabbedFrameFile, frame);
    return true;
}
