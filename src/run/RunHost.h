#pragma once

#include "run/PublishingHost.h"
#include "run/SnapshotCycle.h"
#include "settings/SettingsViews.h"

#include <QString>

class CaptureSource;

// What the capture run is doing: nothing, a timed run (Timer1) or a motion run
// (Timer2).
enum class RunState { Idle, Timed, Motion };

// What a capture run needs from whoever shows it and holds its settings: the
// main window, or headless mode. The run asks at the moment of use, so that a
// setting edited in a dialog is in force at once, saved or not. What its
// publishing asks (the photo and FTP settings, the program's folder, the
// journal's lines, the count of waiting pairs) is PublishingHost's.
class RunHost : public PublishingHost {
public:
    virtual MotionSettings MotionSettingsNow() = 0;

    // The camera's seam; null while there is no capture window.
    virtual CaptureSource* Camera() = 0;
    // Whether a capture driver accepted the connection.
    virtual bool CameraDetected() = 0;

    // The journal, emptied when a run starts.
    virtual void ClearJournal() = 0;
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

protected:
    ~RunHost() = default;
};
