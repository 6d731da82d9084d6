#pragma once

#include <QImage>
#include <QWidget>

// A picture view: shows one picture, drawn from the view's top-left corner at
// its own size and cut off at the view's edges, or stretched to the view when
// Stretch is set. An empty picture leaves the view blank.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture; }
    // Replaces the picture and repaints the view.
    void setPicture(const QImage& value);
    void setPicture(QImage&& value);

    bool Stretch() const { return stretch; }
    void setStretch(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture;
    bool stretch = false;
};
