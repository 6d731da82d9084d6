/*
 * Keeps the views belonging to the panel's child windows, deleting a view when its child leaves
 * the window table and deleting those that remain on destruction.
 */
#include "capture/CameraPanelWindow.h"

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

void CameraPanelWindow::ChildCreated(MessageWindow&) { }

void CameraPanelWindow::ChildDestroying(MessageWindow& child)
{
    const auto found = views.find(&child);
    if (found == views.end())
        return;
    delete found->second.data();
    views.erase(found);
}
