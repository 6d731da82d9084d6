#include "capture/AviCapWindow.h"

#include "capture/CaptureLibrary.h"
#include "imaging/BitmapFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <exception>

namespace {
template <class Callback> Callback CallbackFrom(LPARAM lParam)
{
    return reinterpret_cast<Callback>(lParam);
}

template <class Watcher> void AddWatcher(std::vector<Watcher*>& watchers, Watcher& watcher)
{
    if (std::find(watchers.begin(), watchers.end(), &watcher) == watchers.end())
        watchers.push_back(&watcher);
}

template <class Watcher> void RemoveWatcher(std::vector<Watcher*>& watchers, Watcher& watcher)
{
    watchers.erase(std::remove(watchers.begin(), watchers.end(), &watcher), watchers.end());
}
} // namespace

void InstallCaptureDrivers(std::shared_ptr<DriverList> drivers)
{
    InstallCaptureWindowMaker(
        [drivers](const CaptureWindowRequest&) { return std::make_shared<AviCapWindow>(drivers); });
}

AviCapWindow::AviCapWindow(std::shared_ptr<DriverList> drivers)
    : drivers(std::move(drivers))
{
}

AviCapWindow::~AviCapWindow()
{
    if (timer != nullptr) {
        timer->stop();
        timer->deleteLater();
    }
}

void AviCapWindow::Destroyed()
{
    ReleaseDriver();
    formatDialog = nullptr;
    sourceDialog = nullptr;
    displayWatchers.clear();
    TellCameraWatchers([](CaptureWatcher& watcher) { watcher.SourceGone(); });
    cameraWatchers.clear();
}

CaptureSource* AviCapWindow::Source()
{
    return this;
}

CaptureDisplay* AviCapWindow::Display()
{
    return this;
}

bool AviCapWindow::TakeFrame(Bitmap& into)
{
    if (GrabFrame() == 0)
        return false;
    into = frame;
    into.ConvertTo24Bit();
    return true;
}

FrameSize AviCapWindow::FrameFormat() const
{
    return driver ? driver->CurrentFrameSize() : FrameSize {};
}

void AviCapWindow::SetDriverDialogs(
    std::function<void(CaptureDriver&)> format, std::function<void(CaptureDriver&)> source)
{
    formatDialog = std::move(format);
    sourceDialog = std::move(source);
}

void AviCapWindow::Watch(CaptureWatcher& watcher)
{
    AddWatcher(cameraWatchers, watcher);
}

void AviCapWindow::Unwatch(CaptureWatcher& watcher)
{
    RemoveWatcher(cameraWatchers, watcher);
}

void AviCapWindow::Watch(DisplayWatcher& watcher)
{
    AddWatcher(displayWatchers, watcher);
}

void AviCapWindow::Unwatch(DisplayWatcher& watcher)
{
    RemoveWatcher(displayWatchers, watcher);
}

template <class Watcher>
void AviCapWindow::TellWatchers(std::vector<Watcher*>& watchers, const std::function<void(Watcher&)>& notice)
{
    // A watcher may stop watching, or destroy the window, during a notice:
    // the list is walked from a copy and each is told only while it watches.
    const std::shared_ptr<MessageWindow> alive = weak_from_this().lock();
    const std::vector<Watcher*> told = watchers;
    for (Watcher* watcher : told) {
        if (std::find(watchers.begin(), watchers.end(), watcher) != watchers.end())
            notice(*watcher);
    }
}

void AviCapWindow::TellCameraWatchers(const std::function<void(CaptureWatcher&)>& notice)
{
    TellWatchers(cameraWatchers, notice);
}

void AviCapWindow::TellDisplayWatchers(const std::function<void(DisplayWatcher&)>& notice)
{
    TellWatchers(displayWatchers, notice);
}

LRESULT AviCapWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CAP_SET_CALLBACK_ERRORA:
        errorCallback = CallbackFrom<CAPERRORCALLBACKA>(lParam);
        return 1;
    case WM_CAP_SET_CALLBACK_STATUSA:
        statusCallback = CallbackFrom<CAPSTATUSCALLBACKA>(lParam);
        return 1;
    case WM_CAP_SET_CALLBACK_YIELD:
        yieldCallback = CallbackFrom<CAPYIELDCALLBACK>(lParam);
        return 1;
    case WM_CAP_SET_CALLBACK_FRAME:
        frameCallback = CallbackFrom<CAPVIDEOCALLBACK>(lParam);
        UpdateTimer();
        return 1;
    case WM_CAP_SET_CALLBACK_VIDEOSTREAM:
        videoStreamCallback = CallbackFrom<CAPVIDEOCALLBACK>(lParam);
        return 1;
    case WM_CAP_SET_CALLBACK_WAVESTREAM:
        waveStreamCallback = CallbackFrom<CAPWAVECALLBACK>(lParam);
        return 1;
    case WM_CAP_SET_CALLBACK_CAPCONTROL:
        controlCallback = CallbackFrom<CAPCONTROLCALLBACK>(lParam);
        return 1;
    case WM_CAP_DRIVER_CONNECT:
        return ConnectDriver(static_cast<int>(wParam));
    case WM_CAP_DRIVER_DISCONNECT:
        return DisconnectDriver();
    case WM_CAP_DRIVER_GET_CAPS:
        return GetCaps(wParam, lParam);
    case WM_CAP_FILE_SAVEDIBA:
        return SaveFrame(reinterpret_cast<const char*>(lParam));
    case WM_CAP_EDIT_COPY:
        return CopyFrame();
    case WM_CAP_DLG_VIDEOFORMAT:
        return ShowDialog(formatDialog);
    case WM_CAP_DLG_VIDEOSOURCE:
        return ShowDialog(sourceDialog);
    case WM_CAP_SET_PREVIEW:
        return SetDisplay(DisplayMode::Preview, wParam != 0);
    case WM_CAP_SET_OVERLAY:
        return SetDisplay(DisplayMode::Overlay, wParam != 0);
    case WM_CAP_SET_PREVIEWRATE:
        SetPreviewRate(static_cast<int>(wParam));
        return 1;
    case WM_CAP_SET_SCALE:
        scale = wParam != 0;
        PictureChanged();
        return 1;
    case WM_CAP_GRAB_FRAME_NOSTOP:
        return GrabFrame();
    case WM_CAP_SET_SEQUENCE_SETUP:
        if (!driver || lParam == 0)
            return 0;
        std::memcpy(&parameters, reinterpret_cast<const void*>(lParam),
            std::min<std::size_t>(wParam, sizeof parameters));
        return 1;
    case WM_CAP_GET_SEQUENCE_SETUP:
        if (!driver || lParam == 0)
            return 0;
        std::memcpy(
            reinterpret_cast<void*>(lParam), &parameters, std::min<std::size_t>(wParam, sizeof parameters));
        return 1;
    default:
        return 0;
    }
}

void AviCapWindow::SetBounds(int x, int y, int width, int height, bool show)
{
    bounds = QRect(x, y, std::max(0, width), std::max(0, height));
    visible = visible || show;
    UpdateTimer();
    TellDisplayWatchers([](DisplayWatcher& watcher) { watcher.BoundsChanged(); });
}

LRESULT AviCapWindow::ConnectDriver(int index)
{
    if (driver || reopener)
        DisconnectDriver();
    std::string error;
    std::unique_ptr<CaptureDriver> opened = drivers ? drivers->Open(index, error) : nullptr;
    if (!opened)
        return 0;
    driver = std::move(opened);
    driverIndex = index;
    parameters = CAPTUREPARMS {};
    hasFrame = false;
    return 1;
}

LRESULT AviCapWindow::DisconnectDriver()
{
    // A driver that failed is still this window's until it is disconnected:
    // the disconnection ends the wait for its return.
    if (!driver && !reopener)
        return 0;
    ReleaseDriver();
    PictureChanged();
    return 1;
}

LRESULT AviCapWindow::SetDisplay(DisplayMode mode, bool on)
{
    if (!driver)
        return 0;
    if (on) {
        // Preview and overlay exclude each other: switching one on switches
        // the other off.
        if (display != mode)
            previewClock.start();
        display = mode;
    } else if (display == mode) {
        display = DisplayMode::None;
    }
    UpdateTimer();
    return 1;
}

void AviCapWindow::SetPreviewRate(int milliseconds)
{
    previewRateMs = std::max(1, milliseconds);
    UpdateTimer();
}

void AviCapWindow::ReleaseDriver()
{
    display = DisplayMode::None;
    UpdateTimer();
    driver.reset();
    hasFrame = false;
    reopener = nullptr;
}

void AviCapWindow::UpdateTimer()
{
    const bool running = display != DisplayMode::None && driver != nullptr;
    if (!running) {
        if (timer != nullptr)
            timer->stop();
        return;
    }
    if (timer == nullptr) {
        timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        // The window may be destroyed during a callback of its own tick; the
        // tick then finishes on a window that is still alive. The timer goes
        // with the window, so `this` is never called once the window is gone.
        std::weak_ptr<MessageWindow> self = weak_from_this();
        QObject::connect(timer, &QTimer::timeout, [this, self] {
            if (const std::shared_ptr<MessageWindow> alive = self.lock())
                PreviewTick();
        });
    }
    // A window nobody sees only keeps up, as often as its driver needs.
    const int interval = Seen() ? previewRateMs : std::max(previewRateMs, driver->KeepUpIntervalMs());
    if (timer->interval() != interval || !timer->isActive())
        timer->start(interval);
}

bool AviCapWindow::Seen() const
{
    // A window that nobody sees and that calls no one back (headless mode's)
    // only keeps up with the device: a frame is made when a grab asks.
    return visible || (display == DisplayMode::Preview && frameCallback != nullptr);
}

void AviCapWindow::PreviewTick()
{
    // A callback that opens a nested event loop (a message box) must not see
    // the next frame arrive inside its own.
    if (inTick || !driver || display == DisplayMode::None)
        return;
    inTick = true;
    const FrameResult result = Seen() ? driver->ReadFrame(frame, 0) : driver->KeepUp(frame);
    if (result == FrameResult::Failed) {
        DriverFailed();
    } else if (result == FrameResult::NewFrame) {
        hasFrame = true;
        PictureChanged();
        if (display == DisplayMode::Preview && frameCallback != nullptr) {
            header = VIDEOHDR {};
            header.lpData = frame.pixels.data();
            header.dwBufferLength = static_cast<DWORD>(frame.pixels.size());
            header.dwBytesUsed = header.dwBufferLength;
            header.dwTimeCaptured = static_cast<DWORD>(previewClock.isValid() ? previewClock.elapsed() : 0);
            header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
            header.biWidth = frame.width;
            header.biHeight = frame.height;
            header.dwBytesPerLine = static_cast<DWORD>(frame.RowBytes());
            frameCallback(Handle(), &header);
        }
    }
    inTick = false;
}

void AviCapWindow::DriverFailed()
{
    const std::string reason = driver ? driver->FailureText() : std::string();
    if (driver) {
        std::weak_ptr<MessageWindow> self = weak_from_this();
        driver->SetLookNow([this, self] {
            if (const std::shared_ptr<MessageWindow> alive = self.lock())
                LookForLostCamera();
        });
    }
    DriverReopener reopen = driver ? driver->Reopener() : DriverReopener();
    const DisplayMode shown = display;
    // The failed device is closed at once (a device that is gone keeps the
    // kernel's resources until its last file is closed); it is opened anew
    // when it comes back.
    ReleaseDriver();
    PictureChanged();
    if (reopen) {
        reopener = std::move(reopen);
        resumeDisplay = shown;
    }
    // Either may destroy the window: it stays alive until both are told.
    const std::shared_ptr<MessageWindow> alive = weak_from_this().lock();
    if (errorCallback != nullptr)
        errorCallback(Handle(), IDS_CAP_DRIVER_FAILED, reason.c_str());
    TellCameraWatchers([&reason](CaptureWatcher& watcher) { watcher.CameraLost(reason); });
}

bool AviCapWindow::LookForLostCamera()
{
    if (driver || !reopener)
        return false;
    std::string error;
    std::unique_ptr<CaptureDriver> back = reopener(error);
    if (!back)
        return false;
    reopener = nullptr;
    driver = std::move(back);
    hasFrame = false;
    display = resumeDisplay;
    if (display != DisplayMode::None)
        previewClock.start();
    UpdateTimer();
    const std::string name = driver->Name();
    const std::shared_ptr<MessageWindow> alive = weak_from_this().lock();
    if (statusCallback != nullptr)
        statusCallback(Handle(), IDS_CAP_DRIVER_RESTORED, name.c_str());
    TellCameraWatchers([](CaptureWatcher& watcher) { watcher.CameraFound(); });
    return true;
}

LRESULT AviCapWindow::ShowDialog(const std::function<void(CaptureDriver&)>& show)
{
    if (!driver || !show)
        return 0;
    const std::shared_ptr<CaptureDriver> shown = driver;
    // A copy: the host's hooks may be cleared while the dialog runs.
    const std::function<void(CaptureDriver&)> dialog = show;
    dialog(*shown);
    return 1;
}

LRESULT AviCapWindow::GrabFrame()
{
    if (!driver)
        return 0;
    // A frame of another size is from before the size changed (the format
    // dialog): no longer the camera's picture, so the grab waits for a new one.
    const FrameSize size = driver->CurrentFrameSize();
    if (hasFrame && (frame.width != size.width || frame.height != size.height))
        hasFrame = false;
    const FrameResult result = driver->ReadFrame(frame, hasFrame ? 0 : FirstFrameWaitMs);
    if (result == FrameResult::Failed) {
        DriverFailed();
        return 0;
    }
    if (result == FrameResult::NewFrame) {
        hasFrame = true;
        PictureChanged();
    }
    return hasFrame ? 1 : 0;
}

LRESULT AviCapWindow::SaveFrame(const char* fileName)
{
    if (!hasFrame || fileName == nullptr || *fileName == '\0')
        return 0;
    // The message answers failure rather than raising: the caller decides
    // whether a missing file matters.
    try {
        WriteBitmapFile(fileName, frame);
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

LRESULT AviCapWindow::CopyFrame()
{
    if (!hasFrame || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    const QImage view(frame.pixels.data(), frame.width, frame.height,
        static_cast<qsizetype>(frame.RowBytes()), QImage::Format_BGR888);
    QGuiApplication::clipboard()->setImage(view.convertToFormat(QImage::Format_RGB32));
    return 1;
}

LRESULT AviCapWindow::GetCaps(WPARAM size, LPARAM caps)
{
    if (!driver || caps == 0)
        return 0;
    CAPDRIVERCAPS answer;
    answer.wDeviceIndex = static_cast<UINT>(driverIndex);
    answer.fHasOverlay = 1;
    answer.fHasDlgVideoSource = driver->Controls().empty() ? 0 : 1;
    answer.fHasDlgVideoFormat = driver->FrameSizes().empty() ? 0 : 1;
    answer.fHasDlgVideoDisplay = 0;
    answer.fCaptureInitialized = 1;
    std::memcpy(reinterpret_cast<void*>(caps), &answer, std::min<std::size_t>(size, sizeof answer));
    return 1;
}

void AviCapWindow::PictureChanged()
{
    TellDisplayWatchers([](DisplayWatcher& watcher) { watcher.PictureChanged(); });
}
