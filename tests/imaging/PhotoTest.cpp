/*
 * Checks the percentage of changed pixels between two frames and the resizing of a picture by
 * inverse-distance blending. Small cases have results worked out by hand; random and large ones
 * are compared with slow transcriptions that take one pixel at a time. Exact equality is asked
 * for, including results that rounding pushes one below the value expected on paper, so the
 * transcriptions round to double at chosen steps and keep extended precision between them. Both
 * routines work on their arguments in place, so a test that needs the source afterwards takes a
 * copy or computes the reference first. Random pictures use fixed seeds, so a failure repeats.
 */
#include "imaging/photo.h"

#include "ReferenceExtended.h"
#include "TestPictures.h"
#include "imaging/ChangedPixels.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

using namespace imagingtest;

namespace {
// ---------------------------------------------------------------------------
// Plain transcriptions of the two routines' steps, one pixel at a time, kept
// here to check the real ones (which work on row tables and whole runs of
// bytes) against. They assume pf24bit bitmaps. Extended precision is
// ReferenceExtended: the x87's long double where there is one.

int TruncateReference(ReferenceExtended value)
{
    using std::isnan;
    // Casting a NaN or a value outside int's range is undefined, so these give 0 before the cast
    // is reached. The lower bound is one below the smallest int because truncation goes towards
    // zero: -2147483648.5 still becomes -2147483648. Empty frames depend on the NaN case, since
    // their share of changed pixels is 0 / 0.
    if (isnan(value) || value >= ReferenceExtended(2147483648.0) || value <= ReferenceExtended(-2147483649.0))
        return 0;
    return static_cast<int>(value);
}

// Only the first frame's size drives the loops, so both frames must have the same size. The bytes
// are promoted to int before subtraction, which keeps each absolute difference within 0 to 255: a
// tolerance of -1 therefore counts every pixel and one of 255 counts none.
int ReferenceCount(const Bitmap& first, const Bitmap& second, int tolerance)
{
    int count = 0;
    for (int y = 0; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            const uint8_t* p = first.ScanLine(y) + 3 * x;
            const uint8_t* q = second.ScanLine(y) + 3 * x;
            // red, green, blue; the first channel that differs enough decides
            if (std::abs(p[2] - q[2]) > tolerance)
                ++count;
            else if (std::abs(p[1] - q[1]) > tolerance)
                ++count;
            else if (std::abs(p[0] - q[0]) > tolerance)
                ++count;
        }
    }
    return count;
}

// Divides first and multiplies by 100 afterwards, and that order shows in the result. 53 / 100 has
// no exact binary form and is rounded slightly down, so the product stays just under 53 and
// truncates to 52; multiplying first would give exactly 53. 1 / 4 is exact and gives 25.
int ReferenceCompare(const Bitmap& first, const Bitmap& second, int tolerance)
{
    if (first.width != second.width || first.height != second.height)
        return -1;
    const int total = first.width * first.height;
    const int count = ReferenceCount(first, second, tolerance);
    const ReferenceExtended ratio = ReferenceExtended(count) / ReferenceExtended(total);
    const ReferenceExtended percent = ratio * 100;
    return TruncateReference(percent);
}

// Maps each destination pixel back to a position in the source, clamps it to the picture, then
// either copies the pixel hit exactly or blends the two or four around it. The source needs at
// least one pixel, because an index clamped to 0 is read whatever the source's size; an empty
// destination just skips the loops.
Bitmap ReferenceResample(const Bitmap& source, int width, int height)
{
    const int sw = source.width, sh = source.height;
    Bitmap destination(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The half pixel taken off shifts every position up and to the left. Going from 320 to
            // 80 columns, x = 1 lands on 4 - 0.5 = 3.5, halfway between columns 3 and 4, while x =
            // 0 lands on -0.5 and is clamped to column 0.
            const ReferenceExtended sx = ReferenceExtended(sw * x) / width - 0.5;
            const ReferenceExtended sy = ReferenceExtended(sh * y) / height - 0.5;
            // The whole-number position is truncated from the extended value and clamped
            // separately from the fractional one below; the two are compared later to tell whether
            // the position falls exactly on a source pixel.
            int ix = TruncateReference(sx);
            if (ix > sw - 1)
                ix = sw - 1;
            if (ix < 0)
                ix = 0;
            int iy = TruncateReference(sy);
            if (iy > sh - 1)
                iy = sh - 1;
            if (iy < 0)
                iy = 0;
            // The position is rounded to double here, as are the distances, the weights and their
            // sum further down, while the arithmetic between these steps stays extended. Moving or
            // dropping one of these roundings can change a channel by one level.
            double fx = static_cast<double>(sx);
            if (fx > sw - 1)
                fx = sw - 1;
            if (fx < 0)
                fx = 0;
            double fy = static_cast<double>(sy);
            if (fy > sh - 1)
                fy = sh - 1;
            if (fy < 0)
                fy = 0;
            uint8_t* out = destination.ScanLine(y) + 3 * x;
            // An exact hit has to leave here: with both distances 0, weight would divide by zero.
            // It also means that at least one of dx and dy is not 0 in the branches below.
            if (ix == fx && iy == fy) {
                for (int c = 0; c < 3; ++c)
                    out[c] = source.ScanLine(iy)[3 * ix + c];
                continue;
            }
            // A right or lower neighbour is read only when its distance is not 0. The position is
            // then strictly below the last column or row, so x0 + 1 and y0 + 1 stay inside the
            // source.
            const int x0 = static_cast<int>(std::floor(fx));
            const int y0 = static_cast<int>(std::floor(fy));
            const double dx = static_cast<double>(ReferenceExtended(fx) - x0);
            const double dy = static_cast<double>(ReferenceExtended(fy) - y0);
            const double ndx = static_cast<double>(ReferenceExtended(1) - dx);
            const double ndy = static_cast<double>(ReferenceExtended(1) - dy);
            // The weight of a neighbour is 1 divided by its distance from the position, with a and
            // b the horizontal and vertical parts of that distance. Nearer pixels count more: a
            // distance of 1/6 gives 6 and one of 5/6 gives 1.2.
            auto weight = [](double a, double b) {
                using std::sqrt;
                return static_cast<double>(
                    ReferenceExtended(1) / sqrt(ReferenceExtended(a) * a + ReferenceExtended(b) * b));
            };
            // Returning the extended type keeps the products and sums of the blend in extended
            // precision until the result is truncated.
            auto channel = [&](int px, int py, int c) -> ReferenceExtended {
                return static_cast<int>(source.ScanLine(py)[3 * px + c]);
            };
            if (dx == 0) {
                // On a source column only the pixels above and below take part. Dividing by the
                // sum of the weights makes this linear interpolation: dy = 0.25 gives weights 4
                // and 1.333, so the upper pixel contributes 75 percent.
                const double w0 = weight(dx, dy), w2 = weight(dx, ndy);
                const double s = static_cast<double>(ReferenceExtended(w0) + w2);
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint8_t>(
                        TruncateReference((channel(x0, y0, c) * w0 + channel(x0, y0 + 1, c) * w2) / s));
            } else if (dy == 0) {
                // The same blend along a source row, between the left and the right pixel.
                const double w0 = weight(dx, dy), w1 = weight(ndx, dy);
                const double s = static_cast<double>(ReferenceExtended(w0) + w1);
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint8_t>(
                        TruncateReference((channel(x0, y0, c) * w0 + channel(x0 + 1, y0, c) * w1) / s));
            } else {
                // The order is upper left, upper right, lower left, lower right. When both
                // distances are 0.5 the four weights are equal and the result is the plain
                // average, truncated. Otherwise the shares differ from bilinear ones, because each
                // weight depends on the straight-line distance.
                const double w0 = weight(dx, dy), w1 = weight(ndx, dy), w2 = weight(dx, ndy),
                             w3 = weight(ndx, ndy);
                const double s = static_cast<double>(ReferenceExtended(w0) + w1 + w2 + w3);
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint8_t>(
                        TruncateReference((channel(x0, y0, c) * w0 + channel(x0 + 1, y0, c) * w1
                                              + channel(x0, y0 + 1, c) * w2 + channel(x0 + 1, y0 + 1, c) * w3)
                            / s));
            }
        }
    }
    return destination;
}

// ---------------------------------------------------------------------------

std::vector<CountLoop> AvailableLoops()
{
    // Keeps only the loops reported as available, so the tests that walk this list compare each of
    // them with the reference and never call one that is not.
    std::vector<CountLoop> loops;
    for (CountLoop loop : { CountLoop::Portable, CountLoop::Sse2, CountLoop::Avx2, CountLoop::Avx512,
             CountLoop::Neon })
        if (CountLoopAvailable(loop))
            loops.push_back(loop);
    return loops;
}

// A random frame and a copy of it in which the first `changed` pixels (in
// row order) have channel `channel` (0 blue, 1 green, 2 red) greater by
// exactly `delta`.
std::pair<Bitmap, Bitmap> FramePair(int width, int height, int changed, int channel, int delta)
{
    Bitmap first = RandomBitmap(width, height, 7);
    Bitmap second = first;
    for (int i = 0; i < changed; ++i) {
        const std::size_t at = 3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(channel);
        // Reducing the value to at most 255 - delta leaves room for the addition, so it cannot
        // wrap. With delta 30, a byte of 250 becomes 250 % 226 = 24 in the first frame and 54 in
        // the second. Both frames are written because the second was copied before this change.
        // The caller must keep changed within the number of pixels.
        first.pixels[at] = static_cast<uint8_t>(first.pixels[at] % (256 - delta));
        second.pixels[at] = static_cast<uint8_t>(first.pixels[at] + delta);
    }
    return { std::move(first), std::move(second) };
}

TEST(CompareFrames, EdgeCases)
{
    struct Case {
        const char* what;
        int width, height, changed, channel, delta, tolerance, expected;
    };
    // Cases such as 53 of 100 giving 52 fix the rounding of the division, and 40704 of 76800 is
    // the same share, 0.53, reached with larger numbers. Tolerances below 0 and above 255 must act
    // as plain integers and not be cut down to a byte.
    for (const Case& c : {
             Case { "identical frames", 4, 1, 0, 2, 0, 0, 0 },
             Case { "1 pixel of 4", 4, 1, 1, 2, 30, 10, 25 },
             Case { "3 pixels of 7, 42.857... truncated", 7, 1, 3, 1, 30, 10, 42 },
             Case { "53 of 100 gives 52", 100, 1, 53, 0, 30, 10, 52 },
             Case { "53 of 10 x 10 gives 52", 10, 10, 53, 0, 30, 10, 52 },
             Case { "59 of 100 gives 58", 100, 1, 59, 2, 30, 10, 58 },
             Case { "40704 of 320 x 240 gives 52", 320, 240, 40704, 1, 30, 10, 52 },
             Case { "every pixel", 10, 10, 100, 0, 30, 10, 100 },
             Case { "tolerance 0, a change of 1 counts", 4, 1, 2, 0, 1, 0, 50 },
             Case { "a change equal to the tolerance does not count", 4, 1, 2, 1, 20, 20, 0 },
             Case { "a change of one more counts", 4, 1, 2, 1, 21, 20, 50 },
             Case { "tolerance 254, a change of 255 counts", 4, 1, 1, 2, 255, 254, 25 },
             Case { "tolerance 255, nothing counts", 4, 1, 4, 2, 255, 255, 0 },
             Case { "a tolerance below 0 counts even unchanged pixels", 4, 1, 0, 2, 0, -1, 100 },
             Case { "a tolerance above 255 counts nothing", 4, 1, 4, 2, 255, 1000, 0 },
             Case { "empty frames", 0, 0, 0, 0, 0, 0, 0 },
             Case { "frames 0 high", 5, 0, 0, 0, 0, 0, 0 },
         }) {
        SCOPED_TRACE(c.what);
        auto [first, second] = FramePair(c.width, c.height, c.changed, c.channel, c.delta);
        EXPECT_EQ(CompareFrames(first, second, c.tolerance), c.expected);
        EXPECT_EQ(ReferenceCompare(first, second, c.tolerance), c.expected);
    }
}

TEST(CompareFrames, AnyChannelMakesThePixelCountOnce)
{
    // One pixel of four is 25 percent whichever channel carries the difference of 100.
    for (int channel = 0; channel < 3; ++channel) {
        auto [first, second] = FramePair(4, 1, 1, channel, 100);
        EXPECT_EQ(CompareFrames(first, second, 50), 25) << "channel " << channel;
    }
    Bitmap first(4, 1);
    Bitmap second(4, 1);
    std::fill(second.pixels.begin(), second.pixels.begin() + 3, uint8_t { 200 }); // one pixel, all three
    // Three differing channels in one pixel still give 25, not 75.
    EXPECT_EQ(CompareFrames(first, second, 50), 25);
}

TEST(CompareFrames, DifferentSizesGiveMinusOneAndConvertNothing)
{
    // The sizes differ in width only, in height only, and by one frame having no pixels. The
    // unchanged formats show that the size check comes before any conversion.
    for (const auto& [width, height] : { std::pair { 5, 4 }, { 4, 5 }, { 0, 4 } }) {
        Bitmap first(4, 4, PixelFormat::pf32bit);
        Bitmap second(width, height, PixelFormat::pf8bit);
        EXPECT_EQ(CompareFrames(first, second, 10), -1);
        EXPECT_EQ(first.format, PixelFormat::pf32bit);
        EXPECT_EQ(second.format, PixelFormat::pf8bit);
    }
}

TEST(CompareFrames, OtherFormsAreTurnedIntoTwentyFourBitsInPlace)
{
    // 2 x 1: a paletted frame against a 32-bit frame; pixel 0 is the same
    // colour in both, pixel 1 differs in red by 40.
    Bitmap paletted(2, 1, PixelFormat::pf8bit);
    paletted.palette = { { 10, 20, 30 }, { 50, 60, 70 } };
    paletted.pixels = { 0, 1 };
    Bitmap wide(2, 1, PixelFormat::pf32bit);
    // Four bytes per pixel in the order blue, green, red and a fourth that the conversion drops;
    // it differs between the two pixels here and must not affect the result.
    wide.pixels = { 10, 20, 30, 255, 50, 60, 110, 0 };
    EXPECT_EQ(CompareFrames(paletted, wide, 39), 50);
    EXPECT_EQ(paletted.format, PixelFormat::pf24bit);
    EXPECT_EQ(wide.format, PixelFormat::pf24bit);
    EXPECT_EQ(paletted.pixels, (std::vector<uint8_t> { 10, 20, 30, 50, 60, 70 }));
    EXPECT_EQ(wide.pixels, (std::vector<uint8_t> { 10, 20, 30, 50, 60, 110 }));
    // The red difference of 40 now equals the tolerance, so nothing counts. Both frames are
    // already in 24-bit form, so this also covers a repeated comparison.
    EXPECT_EQ(CompareFrames(paletted, wide, 40), 0);
}

TEST(CompareFrames, FramesWithoutTheirPixelsAreRefused)
{
    Bitmap first(8, 8);
    Bitmap second(8, 8);
    // An 8 x 8 frame needs 192 bytes. The stated sizes still match, so only a check of the pixel
    // data itself can stop the count from reading past these 10 bytes.
    second.pixels.resize(10);
    EXPECT_THROW(CompareFrames(first, second, 10), Exception);
}

// The counting core against the channel-by-channel loop, on random frames
// where about `rate` of the pixels change, over sizes that end inside and
// outside whole blocks of the vector loop, and every kind of tolerance.
TEST(CompareFrames, CountAgreesWithThePlainLoopOnRandomFrames)
{
    std::mt19937 random(2024);
    for (int width : { 1, 2, 3, 5, 15, 16, 17, 21, 31, 32, 33, 63, 64, 65, 127, 333 }) {
        for (int height : { 1, 2, 7 }) {
            for (int percent : { 0, 3, 50, 100 }) {
                Bitmap first = RandomBitmap(width, height, random());
                Bitmap second = first;
                for (std::size_t p = 0; p < second.pixels.size() / 3; ++p) {
                    if (static_cast<int>(random() % 100) >= percent)
                        continue;
                    // a change of any size in one channel, sometimes in all three
                    const int channels = random() % 4 == 0 ? 3 : 1;
                    // The channel is drawn anew each time, so three writes may hit the same one,
                    // and a new value may equal the old. The number of changed pixels is therefore
                    // not known here and is taken from ReferenceCount.
                    for (int k = 0; k < channels; ++k)
                        second.pixels[3 * p + random() % 3] = static_cast<uint8_t>(random());
                }
                // Includes both sides of the limits 0 and 255, and -1 and 256, which do not fit in
                // an unsigned byte.
                for (int tolerance : { -1, 0, 1, 17, 64, 128, 191, 254, 255, 256 }) {
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", "
                        + std::to_string(percent) + " %, tolerance " + std::to_string(tolerance));
                    // The counting functions receive a frame as one run of 3 * pixels bytes and
                    // know nothing of rows, so this relies on the rows following one another
                    // without padding.
                    const std::size_t pixels
                        = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
                    const auto expected = static_cast<std::size_t>(ReferenceCount(first, second, tolerance));
                    for (CountLoop loop : AvailableLoops())
                        ASSERT_EQ(CountChangedPixelsWith(
                                      loop, first.pixels.data(), second.pixels.data(), pixels, tolerance),
                            expected)
                            << "loop " << static_cast<int>(loop);
                    // The same count without naming a loop, followed by the whole comparison, so a
                    // mistake in choosing the loop or in the percentage shows up separately from
                    // one inside a loop.
                    ASSERT_EQ(
                        CountChangedPixels(first.pixels.data(), second.pixels.data(), pixels, tolerance),
                        expected);
                    ASSERT_EQ(
                        CompareFrames(first, second, tolerance), ReferenceCompare(first, second, tolerance));
                }
            }
        }
    }
}

TEST(CompareFrames, LargeFramesAgreeWithThePlainLoop)
{
    for (const auto& [width, height] : { std::pair { 640, 480 }, { 1920, 1080 } }) {
        Bitmap first = ScenePicture(width, height);
        Bitmap second = RandomBitmap(width, height, 5);
        // Every even byte is kept. As a pixel has three bytes, this alternates: in even pixels
        // only green can differ, in odd ones only blue and red. The larger size has 2073600
        // pixels, which also tests that the loops' counters do not overflow.
        for (std::size_t i = 0; i < second.pixels.size(); i += 2) // about half the bytes stay
            second.pixels[i] = first.pixels[i];
        for (int tolerance : { 0, 100, 200 })
            for (CountLoop loop : AvailableLoops())
                ASSERT_EQ(CountChangedPixelsWith(loop, first.pixels.data(), second.pixels.data(),
                              static_cast<std::size_t>(width) * static_cast<std::size_t>(height), tolerance),
                    static_cast<std::size_t>(ReferenceCount(first, second, tolerance)))
                    << "loop " << static_cast<int>(loop);
    }
}

// ---------------------------------------------------------------------------

TEST(ResampleBitmap, QuarterSizeAveragesFourPixels)
{
    // With a ratio of exactly 4, each position falls halfway between two source columns and two
    // rows, so all weights are equal and cancel out. That is why plain integer averages can serve
    // as the expected values, with no help from the transcription.
    Bitmap bitmap = RandomBitmap(320, 240, 11);
    const Bitmap source = bitmap;
    ResampleBitmap(bitmap, 80, 60);
    ASSERT_EQ(bitmap.width, 80);
    ASSERT_EQ(bitmap.height, 60);
    ASSERT_EQ(bitmap.format, PixelFormat::pf24bit);
    auto at = [&](int x, int y, int c) { return static_cast<int>(source.ScanLine(y)[3 * x + c]); };
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            for (int c = 0; c < 3; ++c) {
                int expected;
                // Column 0 and row 0 map to -0.5 and are clamped to 0, so they blend two pixels
                // instead of four, and the corner is a copy.
                if (x == 0 && y == 0)
                    expected = at(0, 0, c);
                else if (y == 0) // the first row comes from the source's first row
                    expected = (at(4 * x - 1, 0, c) + at(4 * x, 0, c)) / 2;
                else if (x == 0)
                    expected = (at(0, 4 * y - 1, c) + at(0, 4 * y, c)) / 2;
                else
                    expected = (at(4 * x - 1, 4 * y - 1, c) + at(4 * x, 4 * y - 1, c)
                                   + at(4 * x - 1, 4 * y, c) + at(4 * x, 4 * y, c))
                        / 4;
                ASSERT_EQ(bitmap.ScanLine(y)[3 * x + c], expected) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST(ResampleBitmap, SameSizeBlendsEachPixelWithItsUpperLeftNeighbours)
{
    Bitmap bitmap = RandomBitmap(9, 7, 12);
    const Bitmap source = bitmap;
    ResampleBitmap(bitmap, 9, 7);
    // At equal size the position is x - 0.5, not x, so the picture is softened. This line catches
    // a shortcut that returns the bitmap untouched when the size does not change.
    EXPECT_NE(bitmap.pixels, source.pixels);
    auto at = [&](int x, int y, int c) { return static_cast<int>(source.ScanLine(y)[3 * x + c]); };
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            for (int c = 0; c < 3; ++c) {
                int expected;
                if (x == 0 && y == 0)
                    expected = at(0, 0, c);
                else if (y == 0)
                    expected = (at(x - 1, 0, c) + at(x, 0, c)) / 2;
                else if (x == 0)
                    expected = (at(0, y - 1, c) + at(0, y, c)) / 2;
                else
                    expected = (at(x - 1, y - 1, c) + at(x, y - 1, c) + at(x - 1, y, c) + at(x, y, c)) / 4;
                ASSERT_EQ(bitmap.ScanLine(y)[3 * x + c], expected) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST(ResampleBitmap, UniformWhiteCanComeOutOneLevelLower)
{
    // 2 x 1 to 3 x 1: the two blended pixels have unequal weights, and their
    // sum rounded to a double makes 255 * (w0 + w1) / S fall just below 255.
    Bitmap bitmap(2, 1);
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), uint8_t { 255 });
    ResampleBitmap(bitmap, 3, 1);
    // Column 0 is clamped and copied, so it keeps 255. Columns 1 and 2 map to 1/6 and 5/6, where
    // the weights are 6 and 1.2 in mirrored order, and truncation drops both to 254.
    EXPECT_EQ(bitmap.pixels, (std::vector<uint8_t> { 255, 255, 255, 254, 254, 254, 254, 254, 254 }));
}

TEST(ResampleBitmap, KnownPixelsOfASmallEnlargement)
{
    // 2 x 2 to 3 x 3; row 0 and column 0 follow the source's first row and
    // column, the rest blend with weights 1 / distance.
    Bitmap bitmap(2, 2);
    const uint8_t values[4] = { 0, 90, 180, 250 }; // (0,0) (1,0) (0,1) (1,1), the same in every channel
    for (int i = 0; i < 4; ++i)
        std::fill_n(bitmap.pixels.begin() + 3 * i, 3, values[i]);
    ResampleBitmap(bitmap, 3, 3);
    // All channels hold the same value, so one per pixel is enough; the entry for (x, y) is at 3 *
    // y + x.
    std::vector<int> blue;
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 3)
        blue.push_back(bitmap.pixels[i]);
    // (1,0): sx = 1/6, between 0 and 90 with weights 6 and 1.2: 90 * 1.2 / 7.2 = 15
    // (1,1): sx = sy = 1/6, four neighbours
    const Bitmap reference = [] {
        // The source is built again because ResampleBitmap has already replaced the pixels of the
        // first one.
        Bitmap b(2, 2);
        const uint8_t v[4] = { 0, 90, 180, 250 };
        for (int i = 0; i < 4; ++i)
            std::fill_n(b.pixels.begin() + 3 * i, 3, v[i]);
        return ReferenceResample(b, 3, 3);
    }();
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[1], 14); // 14.999...: the weights are rounded to doubles
    EXPECT_EQ(bitmap.pixels, reference.pixels);
}

TEST(ResampleBitmap, EmptySourceOrSizeGivesABlackOrEmptyPicture)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    for (const Case& c : { Case { 0, 0, 80, 60 }, Case { 0, 10, 5, 5 }, Case { 10, 0, 5, 5 },
             Case { 10, 10, 0, 0 }, Case { 10, 10, 8, 0 }, Case { 0, 0, 0, 0 } }) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to "
            + std::to_string(c.width) + "x" + std::to_string(c.height));
        Bitmap bitmap(c.sourceWidth, c.sourceHeight);
        // A value other than 0 makes any source bytes left in the result visible to the check for
        // black below.
        std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), uint8_t { 200 });
        ResampleBitmap(bitmap, c.width, c.height);
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(bitmap.height, c.height);
        EXPECT_EQ(bitmap.format, PixelFormat::pf24bit);
        // The result has its full size even when the source is empty: 0 x 10 to 5 x 5 must give 75
        // zero bytes.
        ASSERT_EQ(bitmap.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 3);
        for (uint8_t byte : bitmap.pixels)
            ASSERT_EQ(byte, 0);
    }
}

TEST(ResampleBitmap, NegativeSizeIsRefusedAndTheBitmapKept)
{
    Bitmap bitmap = RandomBitmap(4, 4, 1);
    const Bitmap before = bitmap;
    // The size has to be refused before the bitmap is touched, since the caller's picture must
    // survive the exception.
    EXPECT_THROW(ResampleBitmap(bitmap, -1, 5), Exception);
    EXPECT_EQ(bitmap.pixels, before.pixels);
    EXPECT_EQ(bitmap.width, 4);
}

TEST(ResampleBitmap, OtherFormsAreConvertedFirst)
{
    Bitmap paletted(3, 2, PixelFormat::pf8bit);
    paletted.palette = { { 1, 2, 3 }, { 200, 100, 50 } };
    paletted.pixels = { 0, 1, 0, 1, 1, 0 };
    // The second copy is converted by hand before resizing. Equal results show that colours are
    // blended and not palette indices.
    Bitmap direct = paletted;
    direct.ConvertTo24Bit();
    ResampleBitmap(paletted, 5, 4);
    ResampleBitmap(direct, 5, 4);
    EXPECT_EQ(paletted.format, PixelFormat::pf24bit);
    EXPECT_EQ(paletted.pixels, direct.pixels);
}

// The real routine against the transcription, on random pictures and sizes,
// reductions and enlargements, odd widths included.
TEST(ResampleBitmap, AgreesWithThePlainTranscriptionOnRandomSizes)
{
    std::mt19937 random(77);
    for (int round = 0; round < 150; ++round) {
        // Adding 1 keeps every size above 0, which the transcription needs for its source.
        const int sw = 1 + static_cast<int>(random() % 70), sh = 1 + static_cast<int>(random() % 50);
        const int dw = 1 + static_cast<int>(random() % 90), dh = 1 + static_cast<int>(random() % 60);
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " to " + std::to_string(dw) + "x"
            + std::to_string(dh));
        Bitmap bitmap = RandomBitmap(sw, sh, random());
        if (round % 3 == 0) // large uniform areas, where the one-level drops show
            std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), uint8_t { 255 });
        // The reference is computed first because the next call overwrites its source.
        const Bitmap expected = ReferenceResample(bitmap, dw, dh);
        ResampleBitmap(bitmap, dw, dh);
        ASSERT_EQ(bitmap.pixels, expected.pixels);
    }
    // Whole ratios of 8 and 12, uneven ones, and an enlargement by one pixel each way, where the
    // fractional position drifts slowly across the picture and so takes many different values.
    for (const auto& [sw, sh, dw, dh] : { std::tuple { 640, 480, 80, 60 }, { 352, 288, 80, 65 },
             { 1920, 1080, 160, 90 }, { 320, 240, 321, 241 } }) {
        Bitmap bitmap = ScenePicture(sw, sh);
        const Bitmap expected = ReferenceResample(bitmap, dw, dh);
        ResampleBitmap(bitmap, dw, dh);
        ASSERT_EQ(bitmap.pixels, expected.pixels) << sw << "x" << sh << " to " << dw << "x" << dh;
    }
}
} // namespace
