#include "imaging/ChangedPixels.h"

std::size_t CountChangedPixels(const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance)
{
    if (tolerance < 0)
        return pixels; // every difference, even 0, exceeds it
    if (tolerance >= 255)
        return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const int d0 = a[3 * i] > b[3 * i] ? a[3 * i] - b[3 * i] : b[3 * i] - a[3 * i];
        const int d1
            = a[3 * i + 1] > b[3 * i + 1] ? a[3 * i + 1] - b[3 * i + 1] : b[3 * i + 1] - a[3 * i + 1];
        const int d2
            = a[3 * i + 2] > b[3 * i + 2] ? a[3 * i + 2] - b[3 * i + 2] : b[3 * i + 2] - a[3 * i + 2];
        const int largest = d0 > d1 ? (d0 > d2 ? d0 : d2) : (d1 > d2 ? d1 : d2);
        count += largest > tolerance;
    }
    return count;
}
