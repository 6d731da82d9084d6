/*
 * Creates capture windows: a request goes to the installed maker, or to the V4L2 default when
 * there is none, and the object made joins the window table before it gets its bounds.
 */
#include "capture/CaptureLibrary.h"

#include "capture/AviCapWindow.h"
#include "capture/V4l2DriverList.h"
#include "capture/WindowManager.h"

namespace {
CaptureWindowMaker& InstalledMaker()
{
    // Constructed on first use, so a maker can be installed even while other files' statics are
    // still being initialised.
    static CaptureWindowMaker maker;
    return maker;
}

std::shared_ptr<MessageWindow> MakeDefaultWindow(const CaptureWindowRequest&)
{
    return std::make_shared<AviCapWindow>(V4l2DriverList::Folder("/dev"));
}
} // namespace

void InstallCaptureWindowMaker(CaptureWindowMaker maker)
{
    InstalledMaker() = std::move(maker);
}

HWND capCreateCaptureWindowA(const char* lpszWindowName, DWORD dwStyle, int x, int y, int nWidth, int nHeight,
    HWND hwndParent, int nID)
{
    if (hwndParent != 0 && !WindowFromHandle(hwndParent))
        return 0;
    CaptureWindowRequest request;
    request.windowName = lpszWindowName != nullptr ? lpszWindowName : "";
    request.style = dwStyle;
    request.x = x;
    request.y = y;
    request.width = nWidth;
    request.height = nHeight;
    request.parent = hwndParent;
    request.id = nID;
    const CaptureWindowMaker& maker = InstalledMaker();
    std::shared_ptr<MessageWindow> window = maker ? maker(request) : MakeDefaultWindow(request);
    const HWND handle = CreateWindowObject(window, hwndParent);
    if (handle == 0)
        return 0;
    // Comes after the table has accepted the window, so SetBounds runs on a window that already
    // has its handle.
    window->SetBounds(x, y, nWidth, nHeight, (dwStyle & WS_VISIBLE) != 0);
    return handle;
}
