#pragma once

#include "capture/CaptureDisplay.h"

#include <QWidget>
#include <memory>

class MessageWindow;

// Shows a capture window inside its parent panel: the window's last frame,
// scaled to the window or drawn from its corner, at the window's place.
// Only the pixels of the view are sampled, so a small view of a large frame
// costs little. The window must offer the display seam (CaptureDisplay.h).
class CaptureView : public QWidget, private DisplayWatcher {
    Q_OBJECT
public:
    CaptureView(const std::shared_ptr<MessageWindow>& window, QWidget* parent);
    ~CaptureView() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged() override;
    void BoundsChanged() override;
    // The shown window's seam, null once the window is gone.
    CaptureDisplay* Shown() const;

    std::weak_ptr<MessageWindow> window;
};
