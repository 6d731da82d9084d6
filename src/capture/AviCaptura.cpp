/*
 * Turns each typed call into one message sent to the capture window and hands its answer back
 * unchanged. Numbers and flags travel in wParam, cut to 16 bits; pointers and callbacks travel in
 * lParam. Nothing is checked or remembered here: AviCapWindow::WindowProc decides what a call
 * does.
 */
#include "capture/AviCaptura.h"

#include "capture/WindowManager.h"

#include <cstdint>

namespace {
// The result is unsigned: -1 arrives as 65535, and 65536 as 0.
WPARAM Low16(std::intptr_t value)
{
    return static_cast<WPARAM>(static_cast<std::uint16_t>(value));
}

// A null callback arrives as 0, which AviCapWindow stores as no callback.
template <class Callback> LPARAM CallbackArgument(Callback fpProc)
{
    return reinterpret_cast<LPARAM>(fpProc);
}

LPARAM PointerArgument(const void* pointer)
{
    return reinterpret_cast<LPARAM>(pointer);
}
} // namespace

LRESULT capSetCallbackOnError(HWND hwnd, CAPERRORCALLBACKA fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_ERRORA, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnStatus(HWND hwnd, CAPSTATUSCALLBACKA fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_STATUSA, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnYield(HWND hwnd, CAPYIELDCALLBACK fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_YIELD, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnFrame(HWND hwnd, CAPVIDEOCALLBACK fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnVideoStream(HWND hwnd, CAPVIDEOCALLBACK fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnWaveStream(HWND hwnd, CAPWAVECALLBACK fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_WAVESTREAM, 0, CallbackArgument(fpProc));
}

LRESULT capSetCallbackOnCapControl(HWND hwnd, CAPCONTROLCALLBACK fpProc)
{
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_CAPCONTROL, 0, CallbackArgument(fpProc));
}

// AviCapWindow lets its present driver go before it opens the new one, so a failed connection
// leaves none.
LRESULT capDriverConnect(HWND hwnd, int i)
{
    return SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, Low16(i), 0);
}

// Also ends the wait for a lost camera.
LRESULT capDriverDisconnect(HWND hwnd)
{
    return SendMessageA(hwnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
}

// AviCapWindow copies at most wSize bytes, and leaves `s` untouched when no driver is connected.
LRESULT capDriverGetCaps(HWND hwnd, CAPDRIVERCAPS* s, UINT wSize)
{
    return SendMessageA(hwnd, WM_CAP_DRIVER_GET_CAPS, Low16(wSize), PointerArgument(s));
}

// Saves the frame already held, so a grab or a preview frame must come first.
LRESULT capFileSaveDIB(HWND hwnd, const char* szName)
{
    return SendMessageA(hwnd, WM_CAP_FILE_SAVEDIBA, 0, PointerArgument(szName));
}

LRESULT capEditCopy(HWND hwnd)
{
    return SendMessageA(hwnd, WM_CAP_EDIT_COPY, 0, 0);
}

LRESULT capDlgVideoFormat(HWND hwnd)
{
    return SendMessageA(hwnd, WM_CAP_DLG_VIDEOFORMAT, 0, 0);
}

LRESULT capDlgVideoSource(HWND hwnd)
{
    return SendMessageA(hwnd, WM_CAP_DLG_VIDEOSOURCE, 0, 0);
}

// Switching preview on ends overlay, and the reverse.
LRESULT capPreview(HWND hwnd, BOOL f)
{
    return SendMessageA(hwnd, WM_CAP_SET_PREVIEW, Low16(f), 0);
}

LRESULT capOverlay(HWND hwnd, BOOL f)
{
    return SendMessageA(hwnd, WM_CAP_SET_OVERLAY, Low16(f), 0);
}

// 70000 ms would arrive as 4464; AviCapWindow raises 0 to 1.
LRESULT capPreviewRate(HWND hwnd, int wMS)
{
    return SendMessageA(hwnd, WM_CAP_SET_PREVIEWRATE, Low16(wMS), 0);
}

LRESULT capPreviewScale(HWND hwnd, BOOL f)
{
    return SendMessageA(hwnd, WM_CAP_SET_SCALE, Low16(f), 0);
}

LRESULT capGrabFrameNoStop(HWND hwnd)
{
    return SendMessageA(hwnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
}

// Call after capDriverConnect, which resets these parameters; without a driver the answer is 0.
LRESULT capCaptureSetSetup(HWND hwnd, CAPTUREPARMS* s, UINT wSize)
{
    return SendMessageA(hwnd, WM_CAP_SET_SEQUENCE_SETUP, Low16(wSize), PointerArgument(s));
}

LRESULT capCaptureGetSetup(HWND hwnd, CAPTUREPARMS* s, UINT wSize)
{
    return SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, Low16(wSize), PointerArgument(s));
}
