/*
 * Mirrors a capture window as a widget that watches it for new pictures and new bounds. A picture
 * change only schedules a repaint, and the painting then reads the current frame. The window is
 * held weakly, so the view does not prolong its life, and each method looks it up again and does
 * nothing once it is gone.
 */
#include "controls/CaptureView.h"

#include "capture/MessageWindow.h"

#include <QImage>
#include <QPainter>

CaptureView::CaptureView(const std::shared_ptr<MessageWindow>& shown, QWidget* parent)
    : QWidget(parent)
    , window(shown)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view paints every one of its pixels, so its repaints never reach
    // the panel below (whose painting places the capture window again).
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (CaptureDisplay* capture = Shown())
        capture->Watch(*this);
    // Watching reports only later changes, so the present place and visibility are taken over
    // here.
    BoundsChanged();
}

CaptureView::~CaptureView()
{
    if (CaptureDisplay* capture = Shown())
        capture->Unwatch(*this);
}

CaptureDisplay* CaptureView::Shown() const
{
    const std::shared_ptr<MessageWindow> shown = window.lock();
    return shown ? shown->Display() : nullptr;
}

void CaptureView::PictureChanged()
{
    update();
}

void CaptureView::BoundsChanged()
{
    const CaptureDisplay* capture = Shown();
    if (capture == nullptr)
        return;
    // Only a real change moves the view: the panel places the capture window
    // at each of its paints.
    if (geometry() != capture->Bounds())
        setGeometry(capture->Bounds());
    // Visibility is compared relative to the parent, because isVisible would be false under a
    // hidden panel even when the view itself is set to show.
    if (isVisibleTo(parentWidget()) != capture->Visible())
        setVisible(capture->Visible());
}

void CaptureView::paintEvent(QPaintEvent*)
{
    const CaptureDisplay* capture = Shown();
    if (capture == nullptr)
        return;
    if (width() <= 0 || height() <= 0)
        return;
    if (!capture->HasPicture()) {
        QPainter(this).fillRect(rect(), Qt::black);
        return;
    }
    const Bitmap& frame = capture->Picture();
    const int columns = capture->Scaled() ? width() : std::min(width(), frame.width);
    const int rows = capture->Scaled() ? height() : std::min(height(), frame.height);
    QImage picture(columns, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        // Scaling picks the nearest lower source row. With 480 frame rows on 180 view rows, y =
        // 179 gives 179 * 480 / 180 = 477, so the index stays below the frame's height. Columns
        // work the same way.
        const int sourceY = capture->Scaled() ? y * frame.height / rows : y;
        const std::uint8_t* source = frame.ScanLine(sourceY);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < columns; ++x) {
            const int sourceX = capture->Scaled() ? x * frame.width / columns : x;
            const std::uint8_t* pixel = source + 3 * sourceX;
            // The frame holds three bytes per pixel in the order blue, green, red, hence the
            // reversed indexes.
            target[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}
