/*
 * Copies the overlap of two bitmaps row by row, after bringing the picture to 24 bits so that both
 * sides hold three bytes a pixel.
 */
#include "video/DrawAtOrigin.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

void DrawAtOrigin(const Bitmap& picture, Bitmap& canvas)
{
    picture.CheckLayout();
    canvas.CheckLayout();
    if (canvas.format != PixelFormat::pf24bit)
        throw Exception("The canvas to draw on is not a 24-bit bitmap.");
    Bitmap converted;
    const Bitmap& source = In24Bit(picture, converted);
    const int width = std::min(source.width, canvas.width);
    const int height = std::min(source.height, canvas.height);
    if (width <= 0 || height <= 0)
        return;
    // A picture 400 pixels wide on a 320-pixel canvas copies 960 bytes a row.
    const std::size_t bytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(canvas.ScanLine(y), source.ScanLine(y), bytes);
}
