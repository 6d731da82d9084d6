/*
 * Runs the camera through a window of its own: opening creates the window, connects the driver,
 * then starts the preview, and closing disconnects before destroying. The handle is the only
 * state, zero meaning closed.
 */
#include "capture/CaptureDevice.h"

#include "capture/AviCaptura.h"
#include "capture/CaptureLibrary.h"
#include "capture/WindowManager.h"
#include "platform/Exception.h"

CaptureDevice::~CaptureDevice()
{
    Close();
}

void CaptureDevice::Open(int index, int width, int height, int previewRateMs)
{
    Close();
    window = capCreateCaptureWindowA("KTRVideo", 0, 0, 0, width, height, 0, 0);
    if (window == 0)
        throw Exception(NoConnectionText);
    if (capDriverConnect(window, index) == 0) {
        // Clears the handle before throwing, so Source answers null after a refusal.
        Close();
        throw Exception(NoWebcamText);
    }
    capPreviewRate(window, previewRateMs);
    capPreview(window, 1);
}

void CaptureDevice::Close()
{
    if (window == 0)
        return;
    capDriverDisconnect(window);
    DestroyWindow(window);
    window = 0;
}

CaptureSource* CaptureDevice::Source() const
{
    return window != 0 ? CaptureSourceOf(window) : nullptr;
}
