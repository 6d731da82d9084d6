/*
 * Drives one capture window through activation, display, frame grabs and closing. Activation
 * creates the window under the panel's own entry in the window table, connects the driver, writes
 * the stored settings to it and then starts preview or overlay. Setters store their value and,
 * where it can change live, pass it on while a capture window exists. Driver notifications arrive
 * in free functions, which forward them to the current camera's event handlers. Closing detaches
 * the callbacks before the driver is disconnected and the window destroyed.
 */
#include "controls/Camera.h"

#include "capture/AviCaptura.h"
#include "capture/CaptureDevice.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "capture/WindowManager.h"
#include "controls/CameraPanelWindow.h"
#include "platform/Exception.h"

#include <QFile>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>

bool WebcamDetected = false;
HWND CaptureWindow = 0;

namespace {
// The camera that receives every event: the most recently constructed one.
TCamera* CurrentCamera = nullptr;

constexpr const char* NoConnectionText = CaptureDevice::NoConnectionText;
constexpr std::size_t FileNameBufferSize = 256;

std::uint32_t PreviewHandle(HWND hWnd)
{
    return static_cast<std::uint32_t>(hWnd);
}

// The callback gets a window handle but no camera, so this and the callbacks below find their
// receiver through CurrentCamera. The answer is 1 whether or not a handler is set.
LRESULT ErrorCallback(HWND hWnd, int nID, const char* lpsz)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnError)
        CurrentCamera->OnError(CurrentCamera, PreviewHandle(hWnd), nID, lpsz);
    return 1;
}

LRESULT StatusCallback(HWND hWnd, int nID, const char* lpsz)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnStatus)
        CurrentCamera->OnStatus(CurrentCamera, PreviewHandle(hWnd), nID, lpsz);
    return 1;
}

LRESULT YieldCallback(HWND hWnd)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnYield)
        CurrentCamera->OnYield(CurrentCamera, PreviewHandle(hWnd));
    return 1;
}

LRESULT FrameCallback(HWND hWnd, VIDEOHDR* lpVHdr)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnFrame)
        CurrentCamera->OnFrame(CurrentCamera, PreviewHandle(hWnd), lpVHdr);
    return 1;
}

LRESULT VideoStreamCallback(HWND hWnd, VIDEOHDR* lpVHdr)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnVideoStream)
        CurrentCamera->OnVideoStream(CurrentCamera, PreviewHandle(hWnd), lpVHdr);
    return 1;
}

LRESULT WaveStreamCallback(HWND hWnd, WAVEHDR* lpWHdr)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnWaveStream)
        CurrentCamera->OnWaveStream(CurrentCamera, PreviewHandle(hWnd), lpWHdr);
    return 1;
}

// Video for Windows reads a zero answer from this callback as a request to stop the capture. With
// the fixed 1, an OnControl handler can watch the states but not end the run.
LRESULT ControlCallback(HWND hWnd, int nState)
{
    if (CurrentCamera != nullptr && CurrentCamera->OnControl)
        CurrentCamera->OnControl(CurrentCamera, PreviewHandle(hWnd), nState);
    return 1;
}

int Flag(bool value)
{
    return value ? 1 : 0;
}
} // namespace

TCamera::TCamera(QWidget* AOwner)
    : QWidget(AOwner)
{
    resize(260, 180);
    CurrentCamera = this;
    CaptureWindow = 0;
    FFichierVideo = QStringLiteral("Video.avi");
    FFichierImage = QStringLiteral("Imagen.bmp");
}

// The capture window goes first, while the panel window that is its parent still exists. The panel
// window follows, before the QWidget base is torn down.
TCamera::~TCamera()
{
    if (FActif)
        Deactivate();
    if (panelHandle != 0)
        DestroyWindow(panelHandle);
    // The events of a camera that is gone must not reach it.
    if (CurrentCamera == this)
        CurrentCamera = nullptr;
}

void TCamera::setActif(bool value)
{
    // Activating an active camera deactivates it first, so that the capture
    // window it holds is closed rather than lost.
    if (value && FActif)
        Deactivate();
    // Set before Activate because that can throw. When the driver refuses the connection, the
    // capture window is still open, and the true flag lets the next setActif(true) or the
    // destructor close it.
    FActif = value;
    if (value)
        Activate();
    else
        Deactivate();
}

void TCamera::setFichierVideo(const QString& value)
{
    FFichierVideo = value;
}

void TCamera::setFichierImage(const QString& value)
{
    // The limit counts encoded bytes, not characters, and leaves room for the terminating null:
    // 255 bytes plus the null fill the 256, while a name of 256 bytes is refused.
    if (static_cast<std::size_t>(QFile::encodeName(value).size()) >= FileNameBufferSize) {
        throw Exception("Nom de fichier image trop long (255 caractères au plus) : " + value.toStdString());
    }
    FFichierImage = value;
}

// Needs no check for a capture window, because both StartOverlay and StartPreview return without
// one. The next activation then reads the stored choice.
void TCamera::setOverlay(bool value)
{
    FOverlay = value;
    ApplyViewMode();
}

void TCamera::setFramesPreview(std::int32_t value)
{
    // StartPreview divides by this value, so zero must never be stored. A running preview keeps
    // its old rate until the preview is started again.
    if (value > 0)
        FFramesPreview = value;
}

void TCamera::setFramesCaptura(std::int32_t value)
{
    if (value <= 0)
        return;
    // Only positive values get here, which ApplyFramesCaptura relies on for its division.
    FFramesCaptura = value;
    if (CaptureWindow != 0)
        ApplyFramesCaptura();
}

void TCamera::setHiloAparte(bool value)
{
    FHiloAparte = value;
    if (CaptureWindow != 0)
        ApplyHiloAparte();
}

void TCamera::setStrechView(bool value)
{
    FStrechView = value;
    if (CaptureWindow != 0)
        ApplyStrechView();
}

void TCamera::setTiempoActivado(bool value)
{
    FTiempoActivado = value;
    if (CaptureWindow != 0)
        ApplyTiempoActivado();
}

void TCamera::setSecondes(std::int32_t value)
{
    FSecondes = value;
    if (CaptureWindow != 0)
        ApplySecondes();
}

void TCamera::setlmageDevice(std::int32_t value)
{
    FlmageDevice = value;
}

// Settings are written only after the connection, since they go to the connected driver. The
// display starts last, so its first frames already follow them. A failed Connect has closed its
// window again by the time the exception is thrown here.
void TCamera::Activate()
{
    if (!Connect())
        throw Exception(NoConnectionText);
    ApplyStrechView();
    ApplyFramesCaptura();
    ApplyHiloAparte();
    ApplyTiempoActivado();
    ApplySecondes();
    ApplyViewMode();
}

// Overlay mode has already removed the callbacks when it started, so only preview has to do it
// here. Without a capture window both steps do nothing, and only the flag is cleared.
void TCamera::Deactivate()
{
    if (!FOverlay)
        RemoveCallbacks();
    Disconnect();
    FActif = false;
}

bool TCamera::Connect()
{
    CaptureWindow = capCreateCaptureWindowA(
        "KTRVideo", WS_CHILD | WS_VISIBLE, 0, 0, width(), height(), PanelWindow(), 0);
    if (CaptureWindow == 0)
        return false;
    if (!ConnectDriver(FlmageDevice)) {
        Disconnect();
        return false;
    }
    return true;
}

// Fails in two ways: a refused connection throws, while capture parameters that cannot be written
// back answer false, upon which Connect closes the window. If the parameters cannot even be read,
// they stay as the driver has them and the connection still counts.
bool TCamera::ConnectDriver(std::int32_t index)
{
    WebcamDetected = false;
    if (capDriverConnect(CaptureWindow, index) == 0)
        throw Exception(NoWebcamText);
    CAPTUREPARMS parameters;
    if (capCaptureGetSetup(CaptureWindow, &parameters, sizeof parameters) != 0) {
        // From here on only the Escape key can abort a capture; both mouse buttons are turned off
        // for that, and so is the control of an MCI device.
        parameters.fMCIControl = 0;
        parameters.vKeyAbort = VK_ESCAPE;
        parameters.fAbortLeftMouse = 0;
        parameters.fAbortRightMouse = 0;
        if (capCaptureSetSetup(CaptureWindow, &parameters, sizeof parameters) == 0)
            return false;
    }
    WebcamDetected = true;
    return true;
}

// The status callback is cleared first so that messages sent during the disconnection do not reach
// OnStatus. Destroying the window also makes the panel window delete its view. The handle is
// zeroed last, and the other methods take that zero as the sign that nothing is connected.
void TCamera::Disconnect()
{
    if (CaptureWindow == 0)
        return;
    capSetCallbackOnStatus(CaptureWindow, nullptr);
    capDriverDisconnect(CaptureWindow);
    DestroyWindow(CaptureWindow);
    CaptureWindow = 0;
}

void TCamera::InstallCallbacks()
{
    capSetCallbackOnYield(CaptureWindow, &YieldCallback);
    capSetCallbackOnVideoStream(CaptureWindow, &VideoStreamCallback);
    capSetCallbackOnFrame(CaptureWindow, &FrameCallback);
    capSetCallbackOnError(CaptureWindow, &ErrorCallback);
    capSetCallbackOnStatus(CaptureWindow, &StatusCallback);
    capSetCallbackOnWaveStream(CaptureWindow, &WaveStreamCallback);
    capSetCallbackOnCapControl(CaptureWindow, &ControlCallback);
}

void TCamera::RemoveCallbacks()
{
    if (CaptureWindow == 0)
        return;
    capSetCallbackOnFrame(CaptureWindow, nullptr);
    capSetCallbackOnYield(CaptureWindow, nullptr);
    capSetCallbackOnVideoStream(CaptureWindow, nullptr);
    capSetCallbackOnError(CaptureWindow, nullptr);
    capSetCallbackOnStatus(CaptureWindow, nullptr);
    capSetCallbackOnWaveStream(CaptureWindow, nullptr);
    capSetCallbackOnCapControl(CaptureWindow, nullptr);
}

void TCamera::StartPreview()
{
    if (CaptureWindow == 0)
        return;
    InstallCallbacks();
    // The rate is an interval in whole milliseconds: 15 frames per second give 1000 / 15 = 66.
    capPreviewRate(CaptureWindow, 1000 / FFramesPreview);
    capPreview(CaptureWindow, 1);
}

void TCamera::StartOverlay()
{
    if (CaptureWindow == 0)
        return;
    capOverlay(CaptureWindow, 1);
    // Overlay raises no events, so callbacks left from an earlier preview are taken off.
    RemoveCallbacks();
}

void TCamera::ApplyViewMode()
{
    if (FOverlay)
        StartOverlay();
    else
        StartPreview();
}

CAPDRIVERCAPS TCamera::DriverCaps()
{
    CAPDRIVERCAPS caps;
    capDriverGetCaps(CaptureWindow, &caps, sizeof caps);
    return caps;
}

// Rewriting the whole structure from a fresh read keeps the other fields, such as the abort keys
// set by ConnectDriver. The change is applied before this method returns, so the callers' lambdas
// may capture locals by reference.
void TCamera::SetCaptureParameter(const std::function<void(CAPTUREPARMS&)>& change)
{
    CAPTUREPARMS parameters;
    if (capCaptureGetSetup(CaptureWindow, &parameters, sizeof parameters) == 0)
        return;
    change(parameters);
    capCaptureSetSetup(CaptureWindow, &parameters, sizeof parameters);
}

void TCamera::ApplyStrechView()
{
    capPreviewScale(CaptureWindow, Flag(FStrechView));
}

void TCamera::ApplyFramesCaptura()
{
    // The driver wants the time per frame in microseconds: 15 frames per second give 1000000 / 15
    // = 66666.
    const DWORD microseconds = static_cast<DWORD>(1000000 / FFramesCaptura);
    SetCaptureParameter([&](CAPTUREPARMS& p) { p.dwRequestMicroSecPerFrame = microseconds; });
}

void TCamera::ApplyHiloAparte()
{
    SetCaptureParameter([&](CAPTUREPARMS& p) { p.fYield = Flag(FHiloAparte); });
}

void TCamera::ApplyTiempoActivado()
{
    SetCaptureParameter([&](CAPTUREPARMS& p) { p.fLimitEnabled = Flag(FTiempoActivado); });
}

void TCamera::ApplySecondes()
{
    SetCaptureParameter([&](CAPTUREPARMS& p) { p.wTimeLimit = static_cast<UINT>(FSecondes); });
}

void TCamera::GrabToFile()
{
    if (CaptureWindow == 0)
        return;
    // setFichierImage keeps the name within the message's 256-byte buffer.
    const QByteArray name = QFile::encodeName(FFichierImage);
    // The save writes the frame the capture window holds, so a fresh one is grabbed first. This
    // form of the grab leaves a running preview or overlay on.
    capGrabFrameNoStop(CaptureWindow);
    capFileSaveDIB(CaptureWindow, name.constData());
}

void TCamera::GrabToClipboard()
{
    if (CaptureWindow == 0)
        return;
    capGrabFrameNoStop(CaptureWindow);
    capEditCopy(CaptureWindow);
}

void TCamera::ShowFormatDialog()
{
    if (CaptureWindow == 0)
        return;
    // The driver's capabilities are asked at each call, because another activation may have
    // connected a different driver.
    if (DriverCaps().fHasDlgVideoFormat == 0)
        throw Exception("Pas bon format !");
    capDlgVideoFormat(CaptureWindow);
}

void TCamera::ShowSourceDialog()
{
    if (CaptureWindow == 0)
        return;
    if (DriverCaps().fHasDlgVideoSource == 0)
        throw Exception("Pas bon !");
    capDlgVideoSource(CaptureWindow);
}

CaptureSource* TCamera::Source() const
{
    return CaptureWindow != 0 ? CaptureSourceOf(CaptureWindow) : nullptr;
}

HWND TCamera::PanelWindow()
{
    // The stored handle can outlive its window, so it is checked against the table and a new panel
    // window is made when the old one is gone.
    if (panelHandle == 0 || !WindowFromHandle(panelHandle))
        panelHandle = CreateWindowObject(std::make_shared<CameraPanelWindow>(this), 0);
    return panelHandle;
}

void TCamera::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Each paint fits the capture window to the panel's current size, which is how it follows a
    // resize.
    if (CaptureWindow != 0)
        SetWindowPos(CaptureWindow, HWND_TOP, 0, 0, width(), height(), SWP_SHOWWINDOW);
}

void TCamera::mousePressEvent(QMouseEvent* event)
{
    pressedInside = event->button() == Qt::LeftButton;
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint().x(),
            event->position().toPoint().y());
}

void TCamera::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), event->position().toPoint().x(),
            event->position().toPoint().y());
    // A click needs the left button pressed and released inside the panel. In a double click the
    // second press arrives as mouseDoubleClickEvent, which leaves pressedInside false, so Onclick
    // is raised once and not again at the second release.
    const bool clicked
        = pressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressedInside = false;
    if (clicked && Onclick)
        Onclick(this);
}

void TCamera::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick(this);
}

void TCamera::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(
            this, event->modifiers(), event->position().toPoint().x(), event->position().toPoint().y());
}

void TCamera::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}
