#pragma once

#include "capture/CaptureSource.h"
#include "capture/MessageWindow.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

class TCamera;

// The camera panel's own window in the window table: the parent of the
// capture window. It puts a view of each capture window child into the panel,
// shows the driver's dialogs over it, and turns the child's camera notices
// into the camera's events (OnWebcamLost, OnWebcamFound), whatever the display
// mode: overlay registers no callbacks.
class CameraPanelWindow : public MessageWindow {
public:
    explicit CameraPanelWindow(QWidget* panel);
    ~CameraPanelWindow() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ChildCreated(MessageWindow& child) override;
    void ChildDestroying(MessageWindow& child) override;

private:
    // Carries a capture window's notices to the camera's events.
    class CameraEvents : public CaptureWatcher {
    public:
        explicit CameraEvents(TCamera* camera);
        void CameraLost(const std::string& reason) override;
        void CameraFound() override;

    private:
        QPointer<TCamera> camera;
    };
    struct Child {
        QPointer<QWidget> view;
        std::unique_ptr<CameraEvents> events;
    };

    QPointer<QWidget> panel;
    std::map<MessageWindow*, Child> children;
};
