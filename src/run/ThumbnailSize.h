#pragma once

#include <QStringView>
#include <cstdint>

// Width and height of a thumbnail, in pixels.
struct ThumbnailSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The size of the thumbnail of a frame of frameWidth x frameHeight pixels: the
// width is the leading number of widthText (the text of Evignettes; 0 without
// one), the height keeps the frame's proportions. The ratio is taken in single
// precision and the height rounded to the nearest whole number, a half going to
// the even neighbour, so 320 x 240 at 80 gives 80 x 60 and 352 x 288 gives 80 x 65.
// An empty frame gives a height of 0.
ThumbnailSize ThumbnailSizeFor(std::int32_t frameWidth, std::int32_t frameHeight, QStringView widthText);
