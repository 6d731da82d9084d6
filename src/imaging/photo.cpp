#include "imaging/photo.h"

#include "imaging/ChangedPixels.h"
#include "imaging/ChosenArithmetic.h"
#include "imaging/EmulatedArithmetic.h"
#include "imaging/PhotoWithArithmetic.h"
#include "imaging/X87Arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

// The routines are written once here; the steps whose rounding matters are the
// arithmetic's (ExtendedArithmetic.h). What is left is whole numbers and
// doubles whose results are exact.

namespace {
// The 32-bit product of two ints, wrapping as the 32-bit machine product does.
int32_t Product32(int a, int b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}

// Where destination column x (or row y) samples the source, and what a blend
// there needs: everything that depends on the column (row) alone.
struct Axis {
    int whole; // ix: truncated, limited to the source
    double fraction; // fx: stored as a double, limited to the source
    int lower; // x0: the largest whole number not above fx
    double offset; // dx = fx - x0
    double complement; // 1 - dx, stored as a double
};

template <ExtendedArithmetic Arithmetic>
Axis SourceAxis(Arithmetic& arithmetic, int sourceSize, int destinationIndex, int destinationSize)
{
    const SourcePoint s = arithmetic.Source(Product32(sourceSize, destinationIndex), destinationSize);
    int whole = s.whole;
    if (whole > sourceSize - 1)
        whole = sourceSize - 1;
    if (whole < 0)
        whole = 0;
    double fraction = s.fraction;
    if (fraction > sourceSize - 1)
        fraction = sourceSize - 1;
    if (fraction < 0)
        fraction = 0;
    const int lower = static_cast<int>(std::floor(fraction));
    // fx - x0 drops the whole part of a double in [0, 2^31): the bits that stay
    // are bits of fx, so the difference is exact in double, as it is in
    // extended precision and then stored.
    const double offset = fraction - lower;
    return { whole, fraction, lower, offset, arithmetic.Complement(offset) };
}
} // namespace

template <ExtendedArithmetic Arithmetic> int CompareFramesWith(Bitmap& first, Bitmap& second, int Tolerance)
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
    // (so 53 of 100 gives 52.999... and truncates to 52); 0 / 0 gives 0.
    Arithmetic arithmetic;
    return arithmetic.Percent(count, total);
}

template <ExtendedArithmetic Arithmetic> void ResampleBitmapWith(Bitmap& bitmap, int width, int height)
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

    Arithmetic arithmetic;
    std::vector<Axis> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = SourceAxis(arithmetic, sw, x, width);
    // The weights of a pixel depend on its column only through dx (and 1 - dx,
    // which follows from it): columns of the same dx share them within a row.
    // A reduction by a whole ratio has one or a few kinds of column.
    std::vector<std::size_t> columnKind(static_cast<std::size_t>(width));
    std::vector<std::size_t> kindColumn; // the first column of each kind
    {
        std::unordered_map<uint64_t, std::size_t> kindOfOffset;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const auto [at, added]
                = kindOfOffset.try_emplace(std::bit_cast<uint64_t>(columns[x].offset), kindColumn.size());
            if (added)
                kindColumn.push_back(x);
            columnKind[x] = at->second;
        }
    }
    // The weights in use, in the neighbours' order (x0, y0), (x0 + 1, y0),
    // (x0, y0 + 1), (x0 + 1, y0 + 1), skipping those not used, and their sum.
    struct Weights {
        double weight[4];
        int used;
        double sum;
    };
    std::vector<Weights> kindWeights(kindColumn.size());
    const std::vector<const uint8_t*> sourceRows = std::as_const(bitmap).RowStarts();
    const std::vector<uint8_t*> destinationRows = destination.RowStarts();

    for (int y = 0; y < height; ++y) {
        const Axis row = SourceAxis(arithmetic, sh, y, height);
        const int iy = row.whole;
        const double fy = row.fraction;
        const int y0 = row.lower;
        const double dy = row.offset;
        const double ndy = row.complement;
        for (std::size_t kind = 0; kind < kindColumn.size(); ++kind) {
            const double dx = columns[kindColumn[kind]].offset;
            const double ndx = columns[kindColumn[kind]].complement;
            Weights& w = kindWeights[kind];
            w.used = 0;
            w.weight[w.used++] = arithmetic.Weight(dx, dy);
            if (dx == 0) {
                w.weight[w.used++] = arithmetic.Weight(dx, ndy);
            } else if (dy == 0) {
                w.weight[w.used++] = arithmetic.Weight(ndx, dy);
            } else {
                w.weight[w.used++] = arithmetic.Weight(ndx, dy);
                w.weight[w.used++] = arithmetic.Weight(dx, ndy);
                w.weight[w.used++] = arithmetic.Weight(ndx, ndy);
            }
            w.sum = arithmetic.Sum(w.weight, w.used);
        }

        uint8_t* out = destinationRows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x, out += 3) {
            const Axis& column = columns[static_cast<std::size_t>(x)];
            const int ix = column.whole;
            const double fx = column.fraction;
            if (ix == fx && iy == fy) {
                const uint8_t* p
                    = sourceRows[static_cast<std::size_t>(iy)] + 3 * static_cast<std::size_t>(ix);
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                continue;
            }

            const int x0 = column.lower;
            const double dx = column.offset;
            // x0 + 1 and y0 + 1 lie inside the source whenever the coordinate is
            // fractional; the limits only keep a read inside the buffer should a
            // coordinate ever round to a whole number on the way to a double.
            const std::size_t c0 = 3 * static_cast<std::size_t>(x0);
            const std::size_t c1 = 3 * static_cast<std::size_t>(std::min(x0 + 1, sw - 1));
            const uint8_t* r0 = sourceRows[static_cast<std::size_t>(y0)];
            const uint8_t* r1 = sourceRows[static_cast<std::size_t>(std::min(y0 + 1, sh - 1))];

            // The neighbours in the order of their weights.
            const uint8_t* neighbour[4] = { r0 + c0, nullptr, nullptr, nullptr };
            if (dx == 0) {
                neighbour[1] = r1 + c0;
            } else if (dy == 0) {
                neighbour[1] = r0 + c1;
            } else {
                neighbour[1] = r0 + c1;
                neighbour[2] = r1 + c0;
                neighbour[3] = r1 + c1;
            }
            const Weights& w = kindWeights[columnKind[static_cast<std::size_t>(x)]];
            arithmetic.Blend(neighbour, w.weight, w.used, w.sum, out);
        }
    }
    bitmap = std::move(destination);
}

template int CompareFramesWith<EmulatedArithmetic>(Bitmap&, Bitmap&, int);
template void ResampleBitmapWith<EmulatedArithmetic>(Bitmap&, int, int);
#if TORVELLE_HAVE_X87
template int CompareFramesWith<X87Arithmetic>(Bitmap&, Bitmap&, int);
template void ResampleBitmapWith<X87Arithmetic>(Bitmap&, int, int);
#endif

int CompareFrames(Bitmap& first, Bitmap& second, int Tolerance)
{
    return CompareFramesWith<ChosenArithmetic>(first, second, Tolerance);
}

void ResampleBitmap(Bitmap& bitmap, int width, int height)
{
    ResampleBitmapWith<ChosenArithmetic>(bitmap, width, height);
}
