/*
 * Looks up a window handle to reach its display seam; the watcher's notices do nothing by default.
 */
#include "capture/CaptureDisplay.h"

#include "capture/WindowManager.h"

void DisplayWatcher::PictureChanged() { }

void DisplayWatcher::BoundsChanged() { }

CaptureDisplay* CaptureDisplayOf(HWND window)
{
    const std::shared_ptr<MessageWindow> found = WindowFromHandle(window);
    return found ? found->Display() : nullptr;
}
