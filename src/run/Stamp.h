#pragma once

#include <QFont>
#include <QImage>
#include <QString>

struct Bitmap;

// The font of the date and time printed into pictures: "Arial" (Liberation Sans
// through fontconfig) with a character height of 16 pixels, as 12 points at 96
// dots per inch.
QFont StampFont();

// The stamp as it is printed at the top-left corner of a picture: the text in
// white on an opaque black cell exactly as large as the text's cell rectangle
// (its advance by the font's height). An empty text gives a null image.
// Needs a QGuiApplication (fonts).
QImage RenderStamp(const QString& text);

// Prints the stamp of text at the top-left corner (0, 0) of the picture, cut at
// its edges; the picture is first turned into pf24bit.
void DrawStamp(Bitmap& picture, const QString& text);
