#pragma once

#include "capture/Vfw.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class TCamera;
class CameraPanelWindow;
class CaptureSource;

using TOnFrameVideoEvent = std::function<void(TCamera* Sender, std::uint32_t HndPreview, PVIDEOHDR lpVHdr)>;
using TOnWaveStreamEvent = std::function<void(TCamera* Sender, std::uint32_t HndPreview, PWaveHdr lpWHdr)>;
using TOnStatusErrorEvent
    = std::function<void(TCamera* Sender, std::uint32_t HndPreview, std::int32_t id, const char* lpsz)>;
using TOnControlEvent = std::function<void(TCamera* Sender, std::uint32_t HndPreview, std::int32_t nState)>;
using TOnYieldEvent = std::function<void(TCamera* Sender, std::uint32_t HndPreview)>;
using TNotifyEvent = std::function<void(TCamera* Sender)>;
using TMouseEvent
    = std::function<void(TCamera* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TCamera* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

// The capture component: a panel that owns the one capture window of the
// process, connects it to a capture driver, runs its preview or overlay,
// turns its notifications into events, grabs single frames into a bitmap file
// or onto the clipboard and opens the driver's format and source dialogs.
// It reaches the capture window only through the capture-message functions
// (AviCaptura.h) and capCreateCaptureWindowA, DestroyWindow and SetWindowPos.
//
// Single-instance: the capture window handle and the camera that receives the
// events are state of this unit, whichever instance an operation is called on.
// Errors are thrown as Exception with the text shown to the user.
class TCamera : public QWidget {
    Q_OBJECT
public:
    explicit TCamera(QWidget* AOwner);
    ~TCamera() override;

    // True connects the driver and starts the display chosen by Overlay (and
    // may throw: no capture window, no webcam); false disconnects.
    bool Actif() const { return FActif; }
    void setActif(bool value);
    // Stored only; nothing reads it.
    QString FichierVideo() const { return FFichierVideo; }
    void setFichierVideo(const QString& value);
    // The bitmap file GrabToFile writes, relative to the current directory or
    // absolute. A name longer than 255 bytes throws and keeps the old one.
    QString FichierImage() const { return FFichierImage; }
    void setFichierImage(const QString& value);
    // False: preview with frame events; true: the driver's overlay, no events.
    bool Overlay() const { return FOverlay; }
    void setOverlay(bool value);
    // Preview frames per second, read when the preview starts. A value of 0
    // or less is ignored (the last valid value stays).
    std::int32_t FramesPreview() const { return FFramesPreview; }
    void setFramesPreview(std::int32_t value);
    // Capture frames per second, handed to the driver's capture parameters.
    // A value of 0 or less is ignored (the last valid value stays).
    std::int32_t FramesCaptura() const { return FFramesCaptura; }
    void setFramesCaptura(std::int32_t value);
    bool HiloAparte() const { return FHiloAparte; }
    void setHiloAparte(bool value);
    bool StrechView() const { return FStrechView; }
    void setStrechView(bool value);
    bool TiempoActivado() const { return FTiempoActivado; }
    void setTiempoActivado(bool value);
    // Capture time limit in seconds.
    std::int32_t Secondes() const { return FSecondes; }
    void setSecondes(std::int32_t value);
    // The driver index the next activation connects to.
    std::int32_t lmageDevice() const { return FlmageDevice; }
    void setlmageDevice(std::int32_t value);

    // One frame into the bitmap file FichierImage; nothing without a capture
    // window, nothing reported.
    void GrabToFile();
    // One frame onto the system clipboard; nothing without a capture window.
    void GrabToClipboard();
    // The capture window's seam for the capture run (the frames, the frame
    // format, the camera's loss and return, to its watchers); null without a
    // capture window or with one that offers none. A new activation makes a
    // new capture window, with a seam of its own.
    CaptureSource* Source() const;
    // The driver's modal dialogs; nothing without a capture window; throw when
    // the driver has no such dialog.
    void ShowFormatDialog();
    void ShowSourceDialog();

    // Raised on the user-interface thread, each only when set. The pointers
    // belong to the capture window and are valid only during the event.
    TOnFrameVideoEvent OnFrame;
    TOnFrameVideoEvent OnVideoStream;
    TOnWaveStreamEvent OnWaveStream;
    TOnStatusErrorEvent OnError;
    TOnStatusErrorEvent OnStatus;
    TOnControlEvent OnControl;
    TOnYieldEvent OnYield;

    // The panel's own events.
    TNotifyEvent Onclick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Activate();
    void Deactivate();
    bool Connect();
    bool ConnectDriver(std::int32_t index);
    void Disconnect();
    void InstallCallbacks();
    void RemoveCallbacks();
    void StartPreview();
    void StartOverlay();
    void ApplyViewMode();
    // What the connected driver offers; call only with a capture window.
    CAPDRIVERCAPS DriverCaps();
    void ApplyStrechView();
    void ApplyFramesCaptura();
    void ApplyHiloAparte();
    void ApplyTiempoActivado();
    void ApplySecondes();
    // Sets one field of the driver's capture parameters: read, change, write
    // back, only when the read succeeds.
    void SetCaptureParameter(const std::function<void(CAPTUREPARMS&)>& change);
    // The panel's own window in the window table, created on first use.
    HWND PanelWindow();

    bool FActif = false;
    QString FFichierVideo;
    QString FFichierImage;
    bool FOverlay = false;
    std::int32_t FFramesPreview = 15;
    std::int32_t FFramesCaptura = 15;
    bool FHiloAparte = true;
    bool FStrechView = true;
    bool FTiempoActivado = false;
    std::int32_t FSecondes = 0;
    std::int32_t FlmageDevice = 0;
    HWND panelHandle = 0;
    bool pressedInside = false;
};

// Set when a driver accepted the connection; cleared when a connection starts.
// Read by the start button.
extern bool WebcamDetected;

// The capture window's handle; 0 while there is none.
extern HWND CaptureWindow;
