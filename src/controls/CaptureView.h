#pragma once

#include <QWidget>
#include <memory>

class AviCapWindow;
class MessageWindow;

// Shows a capture window inside its parent panel: the window's last frame,
// scaled to the window or drawn from its corner, at the window's place.
// Only the pixels of the view are sampled, so a small view of a large frame
// costs little.
class CaptureView : public QWidget {
    Q_OBJECT
public:
    CaptureView(const std::shared_ptr<AviCapWindow>& window, QWidget* parent);
    ~CaptureView() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FollowBounds();

    std::weak_ptr<MessageWindow> window;
};
