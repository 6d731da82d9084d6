#pragma once

#include "capture/CaptureSource.h"
#include "capture/Vfw.h"

// A capture window of the program's own, with no panel or view: what runs the
// camera when no window shows it (headless mode, benchmarks). It is made and
// driven through the capture messages, as the capture component does, and
// keeps its preview running without frame callbacks, so that the newest frame
// is always at hand for a grab. Whoever runs the camera watches its seam
// (Source) for the camera's loss and return.
class CaptureDevice {
public:
    // The text of an opening without a capture window, as the capture
    // component says it; a driver that refuses gives NoWebcamText
    // (CaptureSource.h).
    static constexpr const char* NoConnectionText = "Ah merde ! Pas de connection !";

    CaptureDevice() = default;
    // Disconnects the driver and destroys the window.
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Creates the capture window (width x height pixels), connects capture
    // driver `index` and starts the preview at previewRateMs. Throws Exception
    // with NoConnectionText when no capture window can be made, NoWebcamText
    // when the driver refuses; nothing stays open then.
    void Open(int index, int width, int height, int previewRateMs);
    void Close();

    // The capture window's seam; null while closed.
    CaptureSource* Source() const;
    HWND Window() const { return window; }

private:
    HWND window = 0;
};
