#pragma once

#include "capture/MessageWindow.h"

#include <QPointer>
#include <QWidget>
#include <map>

// The camera panel's own window in the window table: the parent of the
// capture window. It puts a view of each capture window child into the panel
// and shows the driver's dialogs over it. The camera's loss and return go to
// whoever watches the capture window's own seam (the capture run), not
// through the panel.
class CameraPanelWindow : public MessageWindow {
public:
    explicit CameraPanelWindow(QWidget* panel);
    ~CameraPanelWindow() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ChildCreated(MessageWindow& child) override;
    void ChildDestroying(MessageWindow& child) override;

private:
    QPointer<QWidget> panel;
    // The view of each capture window child.
    std::map<MessageWindow*, QPointer<QWidget>> children;
};
