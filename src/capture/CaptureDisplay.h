#pragma once

#include "capture/CaptureDriver.h"
#include "capture/Vfw.h"
#include "imaging/Bitmap.h"

#include <QRect>
#include <functional>

// Hears what a view of a capture window must follow. Every notice comes on
// the user-interface thread; a watcher may stop watching from inside one.
class DisplayWatcher {
public:
    // The picture that a view shows changed (a new frame, none any more, the
    // scale).
    virtual void PictureChanged();
    // The place or the visibility of the window changed.
    virtual void BoundsChanged();

protected:
    ~DisplayWatcher() = default;
};

// The typed seam between a capture window and whoever shows it: what a view
// shows and the hooks of the driver's dialogs. The capture run needs none of
// it (CaptureSource.h).
class CaptureDisplay {
public:
    // What a view shows: the last frame (`HasPicture` false: none), scaled to
    // the window or not, at the window's place and size.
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

    // Adds or removes a watcher; the window does not own it.
    virtual void Watch(DisplayWatcher& watcher) = 0;
    virtual void Unwatch(DisplayWatcher& watcher) = 0;

protected:
    ~CaptureDisplay() = default;
};

// The display seam of the capture window behind a handle: null for an
// unknown handle or a window that offers none. Valid while that window exists.
CaptureDisplay* CaptureDisplayOf(HWND window);
