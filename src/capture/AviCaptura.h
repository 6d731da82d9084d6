#pragma once

#include "capture/Vfw.h"

// One thin function per capture-window message: each sends its message to the
// capture window with SendMessageA and answers the answer unchanged (non-zero
// means success). Arguments that travel in 16 bits are cut to their low 16 bits.

LRESULT capSetCallbackOnError(HWND hwnd, CAPERRORCALLBACKA fpProc);
LRESULT capSetCallbackOnStatus(HWND hwnd, CAPSTATUSCALLBACKA fpProc);
LRESULT capSetCallbackOnYield(HWND hwnd, CAPYIELDCALLBACK fpProc);
LRESULT capSetCallbackOnFrame(HWND hwnd, CAPVIDEOCALLBACK fpProc);
LRESULT capSetCallbackOnVideoStream(HWND hwnd, CAPVIDEOCALLBACK fpProc);
LRESULT capSetCallbackOnWaveStream(HWND hwnd, CAPWAVECALLBACK fpProc);
LRESULT capSetCallbackOnCapControl(HWND hwnd, CAPCONTROLCALLBACK fpProc);
LRESULT capDriverConnect(HWND hwnd, int i);
LRESULT capDriverDisconnect(HWND hwnd);
LRESULT capDriverGetCaps(HWND hwnd, CAPDRIVERCAPS* s, UINT wSize);
LRESULT capFileSaveDIB(HWND hwnd, const char* szName);
LRESULT capEditCopy(HWND hwnd);
LRESULT capDlgVideoFormat(HWND hwnd);
LRESULT capDlgVideoSource(HWND hwnd);
LRESULT capPreview(HWND hwnd, BOOL f);
LRESULT capOverlay(HWND hwnd, BOOL f);
LRESULT capPreviewRate(HWND hwnd, int wMS);
LRESULT capPreviewScale(HWND hwnd, BOOL f);
LRESULT capGrabFrameNoStop(HWND hwnd);
LRESULT capCaptureSetSetup(HWND hwnd, CAPTUREPARMS* s, UINT wSize);
LRESULT capCaptureGetSetup(HWND hwnd, CAPTUREPARMS* s, UINT wSize);
