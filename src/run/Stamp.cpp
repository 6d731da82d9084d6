/*
 * Renders a line of text as a small white-on-black image and copies it into the top-left corner of
 * a bitmap. The picture is converted before the text is measured, so it becomes 24-bit even when
 * nothing is printed.
 */
#include "run/Stamp.h"

#include "imaging/Bitmap.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

QFont StampFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    return font;
}

QImage RenderStamp(const QString& text)
{
    const QFont font = StampFont();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    if (width <= 0)
        return {};
    QImage cell(width, metrics.height(), QImage::Format_RGB888);
    cell.fill(Qt::black);
    QPainter painter(&cell);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText takes the baseline, not the top: at y = ascent the highest glyphs start at row 0.
    painter.drawText(0, metrics.ascent(), text);
    return cell;
}

void DrawStamp(Bitmap& picture, const QString& text)
{
    picture.ConvertTo24Bit();
    const QImage cell = RenderStamp(text);
    if (cell.isNull() || picture.Empty())
        return;
    const int width = std::min(cell.width(), picture.width);
    const int height = std::min(cell.height(), picture.height);
    picture.CheckLayout();
    for (int y = 0; y < height; ++y) {
        // Each row is fetched afresh because QImage pads rows to 4 bytes: 5 pixels take 15 bytes
        // but the next row starts at 16.
        const uchar* from = cell.constScanLine(y); // red, green, blue
        uint8_t* to = picture.ScanLine(y); // blue, green, red
        for (int x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
}
