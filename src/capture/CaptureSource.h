#pragma once

#include "capture/CaptureDriver.h"
#include "capture/Vfw.h"
#include "imaging/Bitmap.h"

#include <string>

// Hears what happens to a capture source's camera. Every notice comes on the
// user-interface thread. A watcher may stop watching, or make the source's
// window go, from inside a notice.
class CaptureWatcher {
public:
    // The camera stopped working (unplugged...), with the reason (UTF-8); told
    // once. The source then waits for it: LookForLostCamera.
    virtual void CameraLost(const std::string& reason);
    // The camera that was lost works again, at the same frame size.
    virtual void CameraFound();
    // The source's window is going (destroyed): its watchers are let go and
    // must not use it any more.
    virtual void SourceGone();

protected:
    ~CaptureWatcher() = default;
};

// The typed seam between a capture window and the capture run: the camera's
// frames and format, its loss and return, and the look for it once lost,
// beside the capture messages (which stay what the capture component speaks).
// What a view shows is another seam (CaptureDisplay.h). Our capture window
// implements both, and so may a test's.
class CaptureSource {
public:
    // Takes the camera's newest frame now, as the grab message does, and
    // copies it into `frame` (pf24bit). False, `frame` untouched, when there
    // is none: no camera connected, the camera lost, nothing delivered yet.
    virtual bool TakeFrame(Bitmap& frame) = 0;
    // The size of the camera's frames; zero while no camera is connected.
    virtual FrameSize FrameFormat() const = 0;

    // Whether the camera failed and is awaited.
    virtual bool CameraAwaited() const = 0;
    // Looks once for the camera that failed; when it is back, connects it at
    // the same frame size, resumes the display it had and tells the watchers
    // (CameraFound). Answers whether it came back. Whoever runs the camera
    // decides how often to look.
    virtual bool LookForLostCamera() = 0;

    // Adds or removes a watcher; the source does not own it. Adding one that
    // watches already changes nothing.
    virtual void Watch(CaptureWatcher& watcher) = 0;
    virtual void Unwatch(CaptureWatcher& watcher) = 0;

protected:
    ~CaptureSource() = default;
};

// The text of a capture without a webcam: what a connection that the driver
// refuses throws, and the run's refusal to start.
inline constexpr const char* NoWebcamText = "ATTENTION ! Pas de webcam détectée !";

// The seam of the capture window behind a handle: null for an unknown handle
// or a window that offers none. Valid while that window exists.
CaptureSource* CaptureSourceOf(HWND window);
