#pragma once

#include "run/SnapshotCycle.h"
#include "settings/SettingsViews.h"

#include <QString>

class CaptureSource;

// Information: a step of a run or of the settings. Alert: something an
// unattended program's operator must hear of (the webcam lost, found again).
enum class JournalLineKind { Information, Alert };

// What the capture run is doing: nothing, a timed run (Timer1) or a motion run
// (Timer2).
enum class RunState { Idle, Timed, Motion };

// What a capture run needs from whoever shows it and holds its settings: the
// main window, or headless mode. The run asks at the moment of use, so that a
// setting edited in a dialog is in force at once, saved or not.
class RunHost {
public:
    // The settings as they stand now.
    virtual PhotoSettings PhotoSettingsNow() = 0;
    virtual FtpSettings FtpSettingsNow() = 0;
    virtual MotionSettings MotionSettingsNow() = 0;
    // The program's folder: an exact path text (settings/PathText.h) ending
    // in "/". The working picture files are named without a folder, in the
    // current directory, which is this folder.
    virtual QString ProgramFolder() = 0;

    // The camera's seam; null while there is no capture window.
    virtual CaptureSource* Camera() = 0;
    // Whether a capture driver accepted the connection.
    virtual bool CameraDetected() = 0;

    // The journal: emptied when a run starts, one line appended at a time.
    virtual void ClearJournal() = 0;
    virtual void AppendJournal(const QString& line, JournalLineKind kind) = 0;
    // A foreseen refusal: the text in a simple box (title, text, OK).
    virtual void ShowRefusal(const QString& text) = 0;
    // The error that ended a tick, in the application's error box. The run
    // holds its tick guard meanwhile: a tick that falls due while the box is
    // open (its own message loop) is dropped.
    virtual void ShowError(const QString& text) = 0;

    // The difference value of the last motion check (the motion window's bar).
    virtual void ShowDifference(int difference) = 0;
    // The run started or stopped.
    virtual void RunStateChanged(RunState state) = 0;
    // How many numbered pairs wait in the outbox for a destination that did
    // not receive them (0: none), told at each change.
    virtual void ShowWaiting(int pairs) = 0;

protected:
    ~RunHost() = default;
};
