#include "windows/ProgramIcon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon ProgramIcon()
{
    QSvgRenderer drawing(QStringLiteral(":/torvelle/torvelle.svg"));
    QIcon icon;
    if (!drawing.isValid())
        return icon;
    // Drawn once at each size rather than scaled from one picture, so that
    // small icons stay sharp.
    for (const int side : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        drawing.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}
