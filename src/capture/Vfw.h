#pragma once

#include <cstddef>
#include <cstdint>

// The platform types, message numbers and structures of the capture window,
// under their SDK names, as our capture window (CaptureWindow) answers them.
// The structures keep the SDK's field order and widths so that code written
// against them reads and writes the same fields. A BOOL is 1 (TRUE) or 0
// (FALSE); the two names are left out because libjpeg and X11 define them as
// macros.

using BOOL = int;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
// A window handle: a small number that the window table maps to its window
// object; 0 is no window. It fits in 32 bits (HndPreview is 32 bits).
using HWND = std::uintptr_t;

inline constexpr UINT WM_USER = 1024;
inline constexpr UINT WM_CAP_SET_CALLBACK_ERRORA = WM_USER + 2;
inline constexpr UINT WM_CAP_SET_CALLBACK_STATUSA = WM_USER + 3;
inline constexpr UINT WM_CAP_SET_CALLBACK_YIELD = WM_USER + 4;
inline constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_USER + 5;
inline constexpr UINT WM_CAP_SET_CALLBACK_VIDEOSTREAM = WM_USER + 6;
inline constexpr UINT WM_CAP_SET_CALLBACK_WAVESTREAM = WM_USER + 7;
inline constexpr UINT WM_CAP_DRIVER_CONNECT = WM_USER + 10;
inline constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_USER + 11;
inline constexpr UINT WM_CAP_DRIVER_GET_CAPS = WM_USER + 14;
inline constexpr UINT WM_CAP_FILE_SAVEDIBA = WM_USER + 25;
inline constexpr UINT WM_CAP_EDIT_COPY = WM_USER + 30;
inline constexpr UINT WM_CAP_DLG_VIDEOFORMAT = WM_USER + 41;
inline constexpr UINT WM_CAP_DLG_VIDEOSOURCE = WM_USER + 42;
inline constexpr UINT WM_CAP_SET_PREVIEW = WM_USER + 50;
inline constexpr UINT WM_CAP_SET_OVERLAY = WM_USER + 51;
inline constexpr UINT WM_CAP_SET_PREVIEWRATE = WM_USER + 52;
inline constexpr UINT WM_CAP_SET_SCALE = WM_USER + 53;
inline constexpr UINT WM_CAP_GRAB_FRAME_NOSTOP = WM_USER + 61;
inline constexpr UINT WM_CAP_SET_SEQUENCE_SETUP = WM_USER + 64;
inline constexpr UINT WM_CAP_GET_SEQUENCE_SETUP = WM_USER + 65;
inline constexpr UINT WM_CAP_SET_CALLBACK_CAPCONTROL = WM_USER + 85;

// Window styles and SetWindowPos arguments used with the capture window.
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr HWND HWND_TOP = 0;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;

inline constexpr UINT VK_ESCAPE = 27;

// Codes the capture window passes to the error and status callbacks.
inline constexpr int IDS_CAP_BEGIN = 300; // status: a driver is connected
inline constexpr int IDS_CAP_END = 301; // status: the driver was disconnected
inline constexpr int IDS_CAP_DRIVER_FAILED = 1001; // error: the driver stopped delivering frames
inline constexpr int IDS_CAP_DRIVER_RESTORED = 1002; // status: the driver that failed is back

struct CAPTUREPARMS {
    DWORD dwRequestMicroSecPerFrame = 66667;
    BOOL fMakeUserHitOKToCapture = 0;
    UINT wPercentDropForError = 10;
    BOOL fYield = 0;
    DWORD dwIndexSize = 34952;
    UINT wChunkGranularity = 0;
    BOOL fUsingDOSMemory = 0;
    UINT wNumVideoRequested = 5;
    BOOL fCaptureAudio = 0;
    UINT wNumAudioRequested = 4;
    UINT vKeyAbort = VK_ESCAPE;
    BOOL fAbortLeftMouse = 1;
    BOOL fAbortRightMouse = 1;
    BOOL fLimitEnabled = 0;
    UINT wTimeLimit = 0;
    BOOL fMCIControl = 0;
    BOOL fStepMCIDevice = 0;
    DWORD dwMCIStartTime = 0;
    DWORD dwMCIStopTime = 0;
    BOOL fStepCaptureAt2x = 0;
    UINT wStepCaptureAverageFrames = 5;
    DWORD dwAudioBufferSize = 0;
    BOOL fDisableWriteCache = 0;
    UINT AVStreamMaster = 0;
};

// 44 bytes, as on the 32-bit platform: the four device handles are kept as
// 32-bit values.
struct CAPDRIVERCAPS {
    UINT wDeviceIndex = 0;
    BOOL fHasOverlay = 0;
    BOOL fHasDlgVideoSource = 0;
    BOOL fHasDlgVideoFormat = 0;
    BOOL fHasDlgVideoDisplay = 0;
    BOOL fCaptureInitialized = 0;
    BOOL fDriverSuppliesPalettes = 0;
    std::uint32_t hVideoIn = 0;
    std::uint32_t hVideoOut = 0;
    std::uint32_t hVideoExtIn = 0;
    std::uint32_t hVideoExtOut = 0;
};
static_assert(sizeof(CAPDRIVERCAPS) == 44);

// One frame handed to a frame callback. The SDK fields come first; the frame's
// format, which the platform gives through a separate message, travels here in
// the three fields after them: lpData holds biHeight rows of biWidth pixels,
// top row first, three bytes per pixel (blue, green, red), dwBytesPerLine
// bytes from one row to the next.
struct VIDEOHDR {
    std::uint8_t* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesUsed = 0;
    DWORD dwTimeCaptured = 0; // milliseconds since the preview started
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
    DWORD_PTR dwReserved[4] = {};
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    DWORD dwBytesPerLine = 0;
};
using PVIDEOHDR = VIDEOHDR*;

inline constexpr DWORD VHDR_DONE = 0x00000001;
inline constexpr DWORD VHDR_KEYFRAME = 0x00000008;

struct WAVEHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    DWORD_PTR reserved = 0;
};
using PWaveHdr = WAVEHDR*;

// The callbacks a capture window calls, passed as lParam of the
// WM_CAP_SET_CALLBACK_* messages (null removes one).
using CAPERRORCALLBACKA = LRESULT (*)(HWND hWnd, int nID, const char* lpsz);
using CAPSTATUSCALLBACKA = LRESULT (*)(HWND hWnd, int nID, const char* lpsz);
using CAPYIELDCALLBACK = LRESULT (*)(HWND hWnd);
using CAPVIDEOCALLBACK = LRESULT (*)(HWND hWnd, VIDEOHDR* lpVHdr);
using CAPWAVECALLBACK = LRESULT (*)(HWND hWnd, WAVEHDR* lpWHdr);
using CAPCONTROLCALLBACK = LRESULT (*)(HWND hWnd, int nState);
