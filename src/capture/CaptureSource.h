#pragma once

#include "capture/CaptureDriver.h"
#include "capture/Vfw.h"
#include "imaging/Bitmap.h"

#include <QRect>
#include <functional>
#include <string>

// Hears what happens to a capture source's camera and picture. Every notice
// comes on the user-interface thread. A watcher may stop watching, or make the
// source's window go, from inside a notice.
class CaptureWatcher {
public:
    // The camera stopped working (unplugged...), with the reason (UTF-8); told
    // once. The source then waits for it: LookForLostCamera.
    virtual void CameraLost(const std::string& reason);
    // The camera that was lost works again, at the same frame size.
    virtual void CameraFound();
    // The picture that a view shows changed (a new frame, none any more, the
    // scale).
    virtual void PictureChanged();
    // The place or the visibility of the source's window changed.
    virtual void BoundsChanged();

protected:
    ~CaptureWatcher() = default;
};

// The typed seam to a capture window: what the capture run and the windows get
// from the camera, beside the capture messages (which stay what the capture
// component speaks). Our capture window implements it, and so may a test's.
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

    // What a view of the source shows: the last frame (`HasPicture` false:
    // none), scaled to the window or not, at the window's place and size.
    virtual const Bitmap& Picture() const = 0;
    virtual bool HasPicture() const = 0;
    virtual bool Scaled() const = 0;
    virtual QRect Bounds() const = 0;
    virtual bool Visible() const = 0;

    // Shows the connected driver's format and source dialogs (modal) when the
    // dialog messages come; set by the window's host. Without them those
    // messages answer 0.
    virtual void SetDriverDialogs(
        std::function<void(CaptureDriver&)> format, std::function<void(CaptureDriver&)> source)
        = 0;

    // Adds or removes a watcher; the source does not own it.
    virtual void Watch(CaptureWatcher& watcher) = 0;
    virtual void Unwatch(CaptureWatcher& watcher) = 0;

protected:
    ~CaptureSource() = default;
};

// The seam of the capture window behind a handle: null for an unknown handle
// or a window that offers none. Valid while that window exists.
CaptureSource* CaptureSourceOf(HWND window);
