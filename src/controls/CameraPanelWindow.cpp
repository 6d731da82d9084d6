#include "controls/CameraPanelWindow.h"

#include "capture/AviCapWindow.h"
#include "controls/Camera.h"
#include "controls/CaptureView.h"
#include "controls/DriverFormatDialog.h"
#include "controls/DriverSourceDialog.h"

CameraPanelWindow::CameraPanelWindow(QWidget* panel)
    : panel(panel)
{
}

CameraPanelWindow::~CameraPanelWindow()
{
    for (auto& [child, view] : views)
        delete view.data();
}

LRESULT CameraPanelWindow::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CameraPanelWindow::ChildCreated(MessageWindow& child)
{
    const auto capture = std::dynamic_pointer_cast<AviCapWindow>(child.shared_from_this());
    if (!capture || panel.isNull())
        return;
    QPointer<QWidget> owner = panel;
    capture->OnFormatDialog = [owner](CaptureDriver& driver) {
        DriverFormatDialog dialog(driver, owner);
        dialog.exec();
    };
    capture->OnSourceDialog = [owner](CaptureDriver& driver) {
        DriverSourceDialog dialog(driver, owner);
        dialog.exec();
    };
    // The webcam's loss and return reach the camera whatever its display
    // mode: overlay registers no callbacks.
    if (const QPointer<TCamera> camera = qobject_cast<TCamera*>(panel.data())) {
        capture->OnDriverLost = [camera](const std::string& reason) {
            if (camera.isNull() || !camera->OnWebcamLost)
                return;
            const TWebcamLostEvent handler = camera->OnWebcamLost;
            handler(camera.data(), QString::fromUtf8(reason));
        };
        capture->OnDriverFound = [camera] {
            if (camera.isNull() || !camera->OnWebcamFound)
                return;
            const TNotifyEvent handler = camera->OnWebcamFound;
            handler(camera.data());
        };
    }
    views[&child] = new CaptureView(capture, panel);
}

void CameraPanelWindow::ChildDestroying(MessageWindow& child)
{
    if (auto* capture = dynamic_cast<AviCapWindow*>(&child)) {
        capture->OnFormatDialog = nullptr;
        capture->OnSourceDialog = nullptr;
        capture->OnDriverLost = nullptr;
        capture->OnDriverFound = nullptr;
    }
    const auto found = views.find(&child);
    if (found == views.end())
        return;
    delete found->second.data();
    views.erase(found);
}
