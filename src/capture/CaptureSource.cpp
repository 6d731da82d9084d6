/*
 * Looks up a window handle to reach its camera seam, null for an unknown handle; the watcher's
 * notices do nothing by default.
 */
#include "capture/CaptureSource.h"

#include "capture/WindowManager.h"

void CaptureWatcher::CameraLost(const std::string&) { }

void CaptureWatcher::CameraFound() { }

void CaptureWatcher::SourceGone() { }

CaptureSource* CaptureSourceOf(HWND window)
{
    const std::shared_ptr<MessageWindow> found = WindowFromHandle(window);
    return found ? found->Source() : nullptr;
}
