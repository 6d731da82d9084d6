#include "controls/CameraPanelWindow.h"

#include "capture/AviCapWindow.h"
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
    views[&child] = new CaptureView(capture, panel);
}

void CameraPanelWindow::ChildDestroying(MessageWindow& child)
{
    if (auto* capture = dynamic_cast<AviCapWindow*>(&child)) {
        capture->OnFormatDialog = nullptr;
        capture->OnSourceDialog = nullptr;
    }
    const auto found = views.find(&child);
    if (found == views.end())
        return;
    delete found->second.data();
    views.erase(found);
}
