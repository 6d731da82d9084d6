#pragma once

#include "capture/CaptureSource.h"
#include "delivery/FtpClient.h"
#include "imaging/Bitmap.h"
#include "run/MotionGate.h"
#include "run/Publisher.h"
#include "run/RunHost.h"
#include "run/RunValues.h"
#include "run/SnapshotCycle.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <optional>

// The capture run, without any window: the start and the stop with their
// refusals, the two timers (Timer1 for a timed run, Timer2 for a motion run),
// the guard that lets one tick run at a time, the snapshot cycle of each tick
// and of the manual snapshot, the motion gate, the FTP client of the
// deliveries, and the camera's loss and return with the timer that looks for
// it. What it shows and reads goes through its host (RunHost.h): the main
// window, or headless mode. It watches the camera's seam itself (a
// CaptureWatcher), so that the camera's loss and return reach it directly,
// with a window or without.
//
// Everything runs on the user-interface thread. A tick that fails ends at the
// failing step and its error goes to the host's error box; the timers stay
// enabled. While the camera is lost every tick fails at its grab for want of a
// frame: once a tick has shown that, the next ones end at once, without a box
// each, until the camera is back.
//
// After each tick's own publishing, the publisher sends the pairs that wait in
// the outbox again, within CatchUpBudgetMs: at most half the timer's interval
// and at most MaxCatchUpMs, so that the next tick comes on time.
class RunCore : private CaptureWatcher {
public:
    // How often a lost camera is looked for, in milliseconds: every
    // CameraRetryMs at first, then less often, a quarter of the time it has
    // been away, up to every MaxCameraRetryMs (a network camera costs a
    // connection per look).
    static constexpr int CameraRetryMs = 2000;
    static constexpr int MaxCameraRetryMs = 30000;
    static int CameraRetryIntervalMs(std::int64_t lostForMs);
    // The longest a tick spends sending waiting pairs again.
    static constexpr int MaxCatchUpMs = 5000;

    enum class StartOutcome { Started, NoWebcam, BadSettings };

    // The run values and the motion check's previous frame are the
    // program-wide ones unless a test gives its own.
    explicit RunCore(
        RunHost& host, RunValues& values = CaptureRun, std::optional<Bitmap>& previousFrame = PreviousFrame);
    ~RunCore();
    RunCore(const RunCore&) = delete;
    RunCore& operator=(const RunCore&) = delete;

    // Starts a run as the photo settings say, unless no webcam was detected
    // ("ATTENTION ! Pas de webcam détectée !") or the first period cannot drive
    // the timer ("Erreurs dans les paramètres photo !"): those are shown as
    // refusals and the run stays idle. The journal is emptied first, except
    // when there is no webcam.
    StartOutcome Start();
    // Stops the run: both timers off, the publisher's destinations stopped
    // (the FTP client disconnected, its passive-mode servers forgotten). Honoured whatever the camera does.
    void Stop();
    RunState State() const { return state; }
    bool Going() const { return state != RunState::Idle; }

    // The ticks of Timer1 and Timer2 (their timers call them; a test may too).
    void TimedTick();
    void MotionTick();
    // The eye button: grab, stamp, write image.jpg. Throws the error of a
    // failing step for the caller's own error handling.
    void ManualSnapshot();

    // The host connected the camera (its capture window made, or made anew
    // by the "Monitoring" switch): the run watches the seam the host gives
    // now (RunHost::Camera), and a camera lost on the old connection is no
    // longer awaited. The run also follows the host's seam at each grab and
    // each look for a lost camera.
    void CameraConnected();
    // Whether the camera was lost and is looked for.
    bool CameraAwaited() const { return webcamLost; }

    // Reads the outbox of the program's folder and tells the host how many
    // pairs wait; the start does it too.
    void LoadOutbox();
    const Outbox& WaitingPairs() const { return publisher.WaitingPairs(); }
    // The time a tick may spend sending waiting pairs again, in milliseconds.
    int CatchUpBudgetMs() const;

    // The program ends: the destinations closed, the previous frame and
    // the cycle's buffers released, the camera no longer watched or looked
    // for.
    void Close();

    QTimer& Timer1() { return timer1; }
    QTimer& Timer2() { return timer2; }
    QTimer& CameraRetryTimer() { return cameraRetry; }
    // The publisher of the ticks' pictures, and the FTP client of its server
    // destination (the server, login and folder come from the FTP settings
    // at each delivery; the client keeps its port and what it learnt of
    // passive mode).
    Publisher& Publishing() { return publisher; }
    FtpClient& Ftp() { return publisher.Ftp(); }

private:
    void RunTick(void (SnapshotCycle::*step)());
    // The cycle of the ticks and the manual snapshot, made on first use and
    // kept, so that its frame buffers serve every tick.
    SnapshotCycle& Cycle();
    SnapshotServices Services();
    bool GrabFrame(Bitmap& frame);
    void LookForCamera();
    // The seam's notices (CaptureWatcher). The camera stopped working, with
    // the reason: journaled ("Webcam perdue : <reason>", an alert), and
    // looked for every CameraRetryMs, then less often
    // (CameraRetryIntervalMs).
    void CameraLost(const std::string& reason) override;
    // The camera is back: journaled ("Webcam retrouvée", an alert); the ticks
    // take pictures again.
    void CameraFound() override;
    void SourceGone() override;
    // Watches the seam the host gives now, and no other.
    void FollowCamera();
    void StopWatchingCamera();

    RunHost& host;
    RunValues& values;
    std::optional<Bitmap>& previousFrame;
    RunState state = RunState::Idle;
    QTimer timer1;
    QTimer timer2;
    QTimer cameraRetry;
    QElapsedTimer cameraLostFor;
    // The seam the run watches; null when none (SourceGone lets it go).
    CaptureSource* watchedCamera = nullptr;
    Publisher publisher;
    std::unique_ptr<SnapshotCycle> cycle;
    // True from the start of a tick to its end, its error box included.
    bool tickInProgress = false;
    // Whether the last grab gave no frame.
    bool grabGaveNoFrame = false;
    // The camera is lost (until it is found again or reconnected), and a tick
    // has failed for it since.
    bool webcamLost = false;
    bool webcamLossShown = false;
};
