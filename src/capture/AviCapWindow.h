#pragma once

#include "capture/CaptureDisplay.h"
#include "capture/CaptureDriver.h"
#include "capture/CaptureSource.h"
#include "capture/DriverList.h"
#include "capture/MessageWindow.h"
#include "imaging/Bitmap.h"

#include <QElapsedTimer>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

// Our capture window: answers the capture messages over a capture driver
// chosen by index from its driver list. In preview it takes a frame from the
// driver at the preview rate, shows it and hands it to the frame callback; in
// overlay it shows the frames without any callback. Grabs take one frame,
// which the window then saves as a bitmap file or copies to the clipboard.
// A driver that stops working is released: no more frames, grabs save
// nothing, and the error callback and the watchers (CameraLost) hear why once.
// The window then waits for the same device: each LookForLostCamera looks
// once, and when it is back it is connected again at the same frame size, the
// preview or overlay goes on as it was, and the status callback and the
// watchers (CameraFound) are told. How often to look is up to whoever runs
// the camera (the capture run). Its watchers hear when it goes (SourceGone).
//
// Everything happens on the user-interface thread, the callbacks included.
// Every capture window made from now on is one of ours over these drivers
// (the program's entry passes those chosen by --camera).
void InstallCaptureDrivers(std::shared_ptr<DriverList> drivers);

class AviCapWindow : public MessageWindow, public CaptureSource, public CaptureDisplay {
public:
    // Milliseconds between preview frames until WM_CAP_SET_PREVIEWRATE says.
    static constexpr int DefaultPreviewRateMs = 66;
    // How long a grab waits for a driver's first frame, in milliseconds.
    static constexpr int FirstFrameWaitMs = 2000;

    explicit AviCapWindow(std::shared_ptr<DriverList> drivers);
    ~AviCapWindow() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetBounds(int x, int y, int width, int height, bool show) override;
    void Destroyed() override;
    CaptureSource* Source() override;
    CaptureDisplay* Display() override;

    // The camera's seam (CaptureSource.h).
    bool TakeFrame(Bitmap& frame) override;
    FrameSize FrameFormat() const override;
    bool CameraAwaited() const override { return static_cast<bool>(reopener); }
    bool LookForLostCamera() override;
    void Watch(CaptureWatcher& watcher) override;
    void Unwatch(CaptureWatcher& watcher) override;

    // The display's seam (CaptureDisplay.h).
    const Bitmap& Picture() const override { return frame; }
    bool HasPicture() const override { return hasFrame; }
    bool Scaled() const override { return scale; }
    QRect Bounds() const override { return bounds; }
    bool Visible() const override { return visible; }
    void SetDriverDialogs(
        std::function<void(CaptureDriver&)> format, std::function<void(CaptureDriver&)> source) override;
    void Watch(DisplayWatcher& watcher) override;
    void Unwatch(DisplayWatcher& watcher) override;

    bool Previewing() const { return display == DisplayMode::Preview; }
    bool Overlaying() const { return display == DisplayMode::Overlay; }
    // The connected driver, or null.
    CaptureDriver* Driver() const { return driver.get(); }

    // One tick of the preview or overlay: takes the driver's newest frame,
    // shows it and, in preview, hands it to the frame callback. The window's
    // timer calls it at the preview rate.
    void PreviewTick();
    // Whether anyone sees the frames: a view, or a preview's frame callback.
    bool Seen() const;

private:
    enum class DisplayMode { None, Preview, Overlay };

    LRESULT ConnectDriver(int index);
    LRESULT DisconnectDriver();
    LRESULT SetDisplay(DisplayMode mode, bool on);
    LRESULT ShowDialog(const std::function<void(CaptureDriver&)>& show);
    LRESULT GrabFrame();
    LRESULT SaveFrame(const char* fileName);
    LRESULT CopyFrame();
    LRESULT GetCaps(WPARAM size, LPARAM caps);
    void SetPreviewRate(int milliseconds);
    void UpdateTimer();
    // Stops the display and lets the driver go, with its last frame.
    void ReleaseDriver();
    void DriverFailed();
    void PictureChanged();
    // Tells each of `watchers`, through `notice`, one that stops watching
    // meanwhile excepted.
    template <class Watcher>
    void TellWatchers(std::vector<Watcher*>& watchers, const std::function<void(Watcher&)>& notice);
    void TellCameraWatchers(const std::function<void(CaptureWatcher&)>& notice);
    void TellDisplayWatchers(const std::function<void(DisplayWatcher&)>& notice);

    std::shared_ptr<DriverList> drivers;
    // Shared so that a driver dialog keeps its driver even if the window
    // releases it meanwhile (a failure during the dialog).
    std::shared_ptr<CaptureDriver> driver;
    int driverIndex = 0;
    DisplayMode display = DisplayMode::None;
    // While a failed driver is away: how to open it again, and the display
    // to resume then.
    DriverReopener reopener;
    DisplayMode resumeDisplay = DisplayMode::None;
    int previewRateMs = DefaultPreviewRateMs;
    bool scale = false;
    QRect bounds;
    bool visible = false;
    CAPTUREPARMS parameters;

    CAPERRORCALLBACKA errorCallback = nullptr;
    CAPSTATUSCALLBACKA statusCallback = nullptr;
    CAPYIELDCALLBACK yieldCallback = nullptr;
    CAPVIDEOCALLBACK frameCallback = nullptr;
    CAPVIDEOCALLBACK videoStreamCallback = nullptr;
    CAPWAVECALLBACK waveStreamCallback = nullptr;
    CAPCONTROLCALLBACK controlCallback = nullptr;

    Bitmap frame;
    bool hasFrame = false;
    VIDEOHDR header;
    QElapsedTimer previewClock;
    // Owned; released with deleteLater because the window may go while the
    // timer is delivering its tick.
    QTimer* timer = nullptr;
    bool inTick = false;
    std::function<void(CaptureDriver&)> formatDialog;
    std::function<void(CaptureDriver&)> sourceDialog;
    std::vector<CaptureWatcher*> cameraWatchers;
    std::vector<DisplayWatcher*> displayWatchers;
};
