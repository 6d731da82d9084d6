/*
 * Holds a picture and paints it on request; the setters only store a value and schedule a repaint.
 */
#include "controls/TImage.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
}

void TImage::setPicture(const QImage& value)
{
    picture = value;
    update();
}

void TImage::setPicture(QImage&& value)
{
    picture = std::move(value);
    update();
}

void TImage::setStretch(bool value)
{
    stretch = value;
    update();
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    // Unstretched, view and picture coordinates coincide, so the exposed rectangle also names the
    // part of the picture to draw.
    if (stretch)
        painter.drawImage(rect(), picture);
    else
        painter.drawImage(event->rect().topLeft(), picture, event->rect());
}
