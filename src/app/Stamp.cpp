/*
 * Draws a text in white on a black image as wide as its advance and one line high.
 */
#include "app/Stamp.h"

#include <QFontMetrics>
#include <QPainter>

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
    // An empty text has no advance and gives a null image.
    const int width = metrics.horizontalAdvance(text);
    if (width <= 0)
        return {};
    QImage cell(width, metrics.height(), QImage::Format_RGB888);
    cell.fill(Qt::black);
    QPainter painter(&cell);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText takes the baseline, hence the ascent.
    painter.drawText(0, metrics.ascent(), text);
    return cell;
}
