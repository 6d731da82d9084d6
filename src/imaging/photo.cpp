#include "imaging/photo.h"

#include "imaging/ChangedPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// The arithmetic below relies on long double being the x87 80-bit format (a
// 64-bit significand), as it is with g++ on x86-64; casts to double round to
// 53 bits at the points where the routines store a double.
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
    "the image routines need long double with a 64-bit significand");

namespace {
// Truncation toward zero into a 32-bit result: a not-a-number or a value out of
// range gives 0, as the routines' floating-point unit is set up to give.
int32_t Truncate(long double value)
{
    if (!(value > -2147483649.0L && value < 2147483648.0L))
        return 0;
    return static_cast<int32_t>(value);
}

// The 32-bit product of two ints, wrapping as the 32-bit machine product does.
int32_t Product32(int a, int b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}

// 1 / sqrt(a^2 + b^2) in extended precision from two doubles, stored as a double.
double Weight(double a, double b)
{
    const long double la = a;
    const long double lb = b;
    return static_cast<double>(1.0L / std::sqrt(la * la + lb * lb));
}

// Where destination column x (or row y) samples the source: sx and its
// limited truncation ix and limited double fx (or sy, iy, fy).
struct Axis {
    int whole; // ix: truncated, limited to the source
    double fraction; // fx: stored as a double, limited to the source
};

Axis SourceCoordinate(int sourceSize, int destinationIndex, int destinationSize)
{
    const long double s = static_cast<long double>(Product32(sourceSize, destinationIndex))
            / static_cast<long double>(destinationSize)
        - 0.5L;
    int whole = Truncate(s);
    if (whole > sourceSize - 1)
        whole = sourceSize - 1;
    if (whole < 0)
        whole = 0;
    double fraction = static_cast<double>(s);
    if (fraction > sourceSize - 1)
        fraction = sourceSize - 1;
    if (fraction < 0)
        fraction = 0;
    return { whole, fraction };
}
} // namespace

int CompareFrames(Bitmap& first, Bitmap& second, int Tolerance)
{
    if (first.width != second.width)
        return -1;
    if (first.height != second.height)
        return -1;
    first.ConvertTo24Bit();
    second.ConvertTo24Bit();
    first.CheckLayout();
    second.CheckLayout();

    const int32_t total = Product32(first.width, first.height);
    const std::size_t pixelCount
        = static_cast<std::size_t>(first.width) * static_cast<std::size_t>(first.height);
    const auto count = static_cast<int32_t>(
        CountChangedPixels(first.pixels.data(), second.pixels.data(), pixelCount, Tolerance));

    // The quotient first, then the percentage, each rounded to extended precision
    // (so 53 of 100 gives 52.999... and truncates to 52); 0 / 0 is a not-a-number
    // and gives 0.
    const long double ratio = static_cast<long double>(count) / static_cast<long double>(total);
    const long double percent = ratio * 100.0L;
    return Truncate(percent);
}

void ResampleBitmap(Bitmap& bitmap, int width, int height)
{
    bitmap.ConvertTo24Bit();
    bitmap.CheckLayout();
    Bitmap destination(width, height);

    const int sw = bitmap.width;
    const int sh = bitmap.height;
    if (bitmap.Empty() || destination.Empty()) {
        // Nothing to sample from (or nothing to make): the destination stays black.
        bitmap = std::move(destination);
        return;
    }

    std::vector<Axis> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = SourceCoordinate(sw, x, width);
    const std::vector<const uint8_t*> sourceRows = std::as_const(bitmap).RowStarts();
    const std::vector<uint8_t*> destinationRows = destination.RowStarts();

    for (int y = 0; y < height; ++y) {
        const Axis row = SourceCoordinate(sh, y, height);
        const int iy = row.whole;
        const double fy = row.fraction;
        uint8_t* out = destinationRows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x, out += 3) {
            const int ix = columns[static_cast<std::size_t>(x)].whole;
            const double fx = columns[static_cast<std::size_t>(x)].fraction;
            if (ix == fx && iy == fy) {
                const uint8_t* p
                    = sourceRows[static_cast<std::size_t>(iy)] + 3 * static_cast<std::size_t>(ix);
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                continue;
            }

            const int x0 = static_cast<int>(std::floor(fx));
            const int y0 = static_cast<int>(std::floor(fy));
            const double dx = static_cast<double>(fx - static_cast<long double>(x0));
            const double dy = static_cast<double>(fy - static_cast<long double>(y0));
            const double ndx = static_cast<double>(1.0L - dx);
            const double ndy = static_cast<double>(1.0L - dy);
            // x0 + 1 and y0 + 1 lie inside the source whenever the coordinate is
            // fractional; the limits only keep a read inside the buffer should a
            // coordinate ever round to a whole number on the way to a double.
            const std::size_t c0 = 3 * static_cast<std::size_t>(x0);
            const std::size_t c1 = 3 * static_cast<std::size_t>(std::min(x0 + 1, sw - 1));
            const uint8_t* r0 = sourceRows[static_cast<std::size_t>(y0)];
            const uint8_t* r1 = sourceRows[static_cast<std::size_t>(std::min(y0 + 1, sh - 1))];

            const uint8_t* neighbour[4];
            double weight[4];
            int used = 0;
            neighbour[used] = r0 + c0;
            weight[used++] = Weight(dx, dy);
            if (dx == 0) {
                neighbour[used] = r1 + c0;
                weight[used++] = Weight(dx, ndy);
            } else if (dy == 0) {
                neighbour[used] = r0 + c1;
                weight[used++] = Weight(ndx, dy);
            } else {
                neighbour[used] = r0 + c1;
                weight[used++] = Weight(ndx, dy);
                neighbour[used] = r1 + c0;
                weight[used++] = Weight(dx, ndy);
                neighbour[used] = r1 + c1;
                weight[used++] = Weight(ndx, ndy);
            }

            long double sum = 0.0L;
            for (int i = 0; i < used; ++i)
                sum += weight[i];
            const double s = static_cast<double>(sum);
            for (int channel = 0; channel < 3; ++channel) {
                long double acc = 0.0L;
                for (int i = 0; i < used; ++i)
                    acc += static_cast<long double>(neighbour[i][channel]) * weight[i];
                out[channel] = static_cast<uint8_t>(Truncate(acc / s));
            }
        }
    }
    bitmap = std::move(destination);
}
