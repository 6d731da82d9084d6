#include "controls/CameraPanelWindow.h"

#include "controls/Camera.h"
#include "controls/CaptureView.h"
#include "controls/DriverFormatDialog.h"
#include "controls/DriverSourceDialog.h"

CameraPanelWindow::CameraEvents::CameraEvents(TCamera* camera)
    : camera(camera)
{
}

void CameraPanelWindow::CameraEvents::CameraLost(const std::string& reason)
{
    if (camera.isNull() || !camera->OnWebcamLost)
        return;
    const TWebcamLostEvent handler = camera->OnWebcamLost;
    handler(camera.data(), QString::fromUtf8(reason));
}

void CameraPanelWindow::CameraEvents::CameraFound()
{
    if (camera.isNull() || !camera->OnWebcamFound)
        return;
    const TNotifyEvent handler = camera->OnWebcamFound;
    handler(camera.data());
}

CameraPanelWindow::CameraPanelWindow(QWidget* panel)
    : panel(panel)
{
}

CameraPanelWindow::~CameraPanelWindow()
{
    for (auto& [child, shown] : children)
        delete shown.view.data();
}

LRESULT CameraPanelWindow::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CameraPanelWindow::ChildCreated(MessageWindow& child)
{
    CaptureSource* source = child.Source();
    if (source == nullptr || panel.isNull())
        return;
    QPointer<QWidget> owner = panel;
    source->SetDriverDialogs(
        [owner](CaptureDriver& driver) {
            DriverFormatDialog dialog(driver, owner);
            dialog.exec();
        },
        [owner](CaptureDriver& driver) {
            DriverSourceDialog dialog(driver, owner);
            dialog.exec();
        });
    Child& shown = children[&child];
    if (auto* camera = qobject_cast<TCamera*>(panel.data())) {
        shown.events = std::make_unique<CameraEvents>(camera);
        source->Watch(*shown.events);
    }
    shown.view = new CaptureView(child.shared_from_this(), panel);
}

void CameraPanelWindow::ChildDestroying(MessageWindow& child)
{
    const auto found = children.find(&child);
    if (found == children.end())
        return;
    if (CaptureSource* source = child.Source()) {
        source->SetDriverDialogs(nullptr, nullptr);
        if (found->second.events)
            source->Unwatch(*found->second.events);
    }
    delete found->second.view.data();
    children.erase(found);
}
