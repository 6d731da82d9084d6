#include "run/ThumbnailSize.h"

#include "settings/ReadWholeNumber.h"

#include <cmath>
#include <limits>

ThumbnailSize ThumbnailSizeFor(std::int32_t frameWidth, std::int32_t frameHeight, QStringView widthText)
{
    ThumbnailSize size;
    size.width = ReadWholeNumber(widthText).value;

    // An empty frame has no proportions (the quotients would not be finite).
    if (frameWidth == 0 || frameHeight == 0)
        return size;

    // The ratio is rounded to single precision on purpose: that rounding decides
    // the height of some thumbnails (320 x 240 at 80 gives 59.9999982, so 60).
    const auto ratio = static_cast<float>(static_cast<long double>(frameWidth) / frameHeight);
    const long double height = static_cast<long double>(size.width) / ratio;
    if (!std::isfinite(height))
        return size;
    const long double rounded = std::nearbyint(height); // the default mode: to nearest, ties to even
    if (rounded < std::numeric_limits<std::int32_t>::min()
        || rounded > std::numeric_limits<std::int32_t>::max())
        return size;
    size.height = static_cast<std::int32_t>(rounded);
    return size;
}
