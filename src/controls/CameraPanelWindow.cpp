/*
 * Gives each displayable child window a view inside the panel and lends it the driver dialogs.
 * Both are set up when the window table reports the child's creation and withdrawn before the
 * child is erased.
 */
#include "controls/CameraPanelWindow.h"

#include "capture/CaptureDisplay.h"
#include "controls/CaptureView.h"
#include "controls/DriverFormatDialog.h"
#include "controls/DriverSourceDialog.h"

CameraPanelWindow::CameraPanelWindow(QWidget* panel)
    : panel(panel)
{
}

CameraPanelWindow::~CameraPanelWindow()
{
    // The panel may already have deleted a view as its Qt child; the QPointer is then null and the
    // delete does nothing.
    for (auto& [child, view] : children)
        delete view.data();
}

LRESULT CameraPanelWindow::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CameraPanelWindow::ChildCreated(MessageWindow& child)
{
    CaptureDisplay* display = child.Display();
    if (display == nullptr || panel.isNull())
        return;
    // The dialogs capture a guarded pointer, so one opened after the panel is gone simply has no
    // parent.
    QPointer<QWidget> owner = panel;
    display->SetDriverDialogs(
        [owner](CaptureDriver& driver) {
            DriverFormatDialog dialog(driver, owner);
            dialog.exec();
        },
        [owner](CaptureDriver& driver) {
            DriverSourceDialog dialog(driver, owner);
            dialog.exec();
        });
    children[&child] = new CaptureView(child.shared_from_this(), panel);
}

void CameraPanelWindow::ChildDestroying(MessageWindow& child)
{
    const auto found = children.find(&child);
    if (found == children.end())
        return;
    if (CaptureDisplay* display = child.Display())
        display->SetDriverDialogs(nullptr, nullptr);
    // The child is still alive here, so the view's destructor can reach it to stop watching.
    delete found->second.data();
    children.erase(found);
}
