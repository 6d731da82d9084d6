#include "video/BgrToYuv420.h"

#include <algorithm>

namespace {
// Coefficients in 1/65536: Y from one pixel; Cb and Cr from the sum of the
// pixels of a 2 x 2 block (so in 1/262144 of a mean). Each chroma row sums to
// 0 and each luma row to the range's span, so grey stays grey.
struct Coefficients {
    int yr, yg, yb, yOffset;
    int cbr, cbg, cbb;
    int crr, crg, crb;
};

constexpr Coefficients kFull { 19595, 38470, 7471, 0, -11059, -21709, 32768, 32768, -27439, -5329 };
constexpr Coefficients kLimited { 16829, 33039, 6416, 16, -9714, -19070, 28784, 28784, -24103, -4681 };

inline uint8_t Luma(const Coefficients& c, int b, int g, int r)
{
    return static_cast<uint8_t>((c.yr * r + c.yg * g + c.yb * b + (c.yOffset << 16) + 32768) >> 16);
}

// sb, sg, sr: sums of four pixels (a block of fewer pixels is scaled up to four).
inline uint8_t Chroma(int kr, int kg, int kb, int sb, int sg, int sr)
{
    const int value = (kr * sr + kg * sg + kb * sb + (128 << 18) + (1 << 17)) >> 18;
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// One pair of rows (top and bottom may be the same row at an odd bottom edge).
inline void ConvertRowPair(const Coefficients& c, const uint8_t* top, const uint8_t* bottom, int width,
    uint8_t* yTop, uint8_t* yBottom, uint8_t* cb, uint8_t* cr, bool hasBottom)
{
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* t = top + 6 * i;
        const uint8_t* b = bottom + 6 * i;
        yTop[2 * i] = Luma(c, t[0], t[1], t[2]);
        yTop[2 * i + 1] = Luma(c, t[3], t[4], t[5]);
        if (hasBottom) {
            yBottom[2 * i] = Luma(c, b[0], b[1], b[2]);
            yBottom[2 * i + 1] = Luma(c, b[3], b[4], b[5]);
        }
        const int sb = t[0] + t[3] + b[0] + b[3];
        const int sg = t[1] + t[4] + b[1] + b[4];
        const int sr = t[2] + t[5] + b[2] + b[5];
        cb[i] = Chroma(c.cbr, c.cbg, c.cbb, sb, sg, sr);
        cr[i] = Chroma(c.crr, c.crg, c.crb, sb, sg, sr);
    }
    if (width % 2) {
        const int x = width - 1;
        const uint8_t* t = top + 3 * x;
        const uint8_t* b = bottom + 3 * x;
        yTop[x] = Luma(c, t[0], t[1], t[2]);
        if (hasBottom)
            yBottom[x] = Luma(c, b[0], b[1], b[2]);
        const int sb = 2 * (t[0] + b[0]);
        const int sg = 2 * (t[1] + b[1]);
        const int sr = 2 * (t[2] + b[2]);
        cb[pairs] = Chroma(c.cbr, c.cbg, c.cbb, sb, sg, sr);
        cr[pairs] = Chroma(c.crr, c.crg, c.crb, sb, sg, sr);
    }
}
} // namespace

void BgrToYuv420(const uint8_t* bgr, std::ptrdiff_t bgrStride, int width, int height,
    const Yuv420Planes& planes, YuvRange range)
{
    const Coefficients& c = range == YuvRange::full ? kFull : kLimited;
    for (int y = 0; y < height; y += 2) {
        const bool hasBottom = y + 1 < height;
        const uint8_t* top = bgr + y * bgrStride;
        // At an odd bottom edge the last row stands for both rows of its block.
        const uint8_t* bottom = hasBottom ? top + bgrStride : top;
        uint8_t* yTop = planes.y + y * planes.yStride;
        uint8_t* yBottom = hasBottom ? yTop + planes.yStride : nullptr;
        ConvertRowPair(c, top, bottom, width, yTop, yBottom, planes.cb + (y / 2) * planes.cbStride,
            planes.cr + (y / 2) * planes.crStride, hasBottom);
    }
}
