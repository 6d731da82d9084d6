/*
 * Converts random BGR pictures of several sizes and checks the planes in two ways: against a
 * floating-point reference, within one step, and between the two code paths of the converter, byte
 * for byte. Both tests run every size in both ranges, and Planes supplies the output buffers. The
 * seeds depend only on the size, so a failure repeats with the same pixels.
 */
#include "video/BgrToYuv420.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
// Owns the three output planes and the view of pointers into them. Members are initialized in
// declaration order, so chromaWidth must stay before the vectors and view after them. A copy's
// view would still point into the original's buffers.
struct Planes {
    // Chroma sizes round up, so that an odd last column or row keeps a sample: 17 x 3 pixels give
    // chroma planes of 9 x 2.
    Planes(int width, int height)
        : chromaWidth((width + 1) / 2)
        , y(static_cast<std::size_t>(width) * height)
        , cb(static_cast<std::size_t>(chromaWidth) * ((height + 1) / 2))
        , cr(cb.size())
        , view { y.data(), width, cb.data(), chromaWidth, cr.data(), chromaWidth }
    {
    }
    int chromaWidth;
    std::vector<uint8_t> y, cb, cr;
    Yuv420Planes view;
};

std::vector<uint8_t> RandomRows(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// ITU-R BT.601 in floating point: full range as JPEG (JFIF) writes it, limited
// as MPEG encoders expect it.
struct Reference {
    double y, cb, cr;
};

// White (255, 255, 255) gives luma 255 in full range and 16 + 219 = 235 in limited range; both
// chroma values are then 128. Results are neither rounded nor clamped here.
Reference Convert(double b, double g, double r, YuvRange range)
{
    if (range == YuvRange::Full)
        return { 0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b };
    return { 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
        128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
        128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 };
}

// Odd widths and heights exercise the partial chroma blocks; widths such as 17 and 33 leave a
// pixel over after groups of 16.
const int kSizes[][2]
    = { { 1, 1 }, { 2, 1 }, { 3, 3 }, { 16, 2 }, { 17, 3 }, { 33, 5 }, { 48, 7 }, { 640, 4 } };
} // namespace

// Against the formulas in floating point, within one step: luma per pixel,
// chroma from the mean of each 2 x 2 block (fewer pixels at odd edges).
TEST(BgrToYuv420, FollowsTheBt601Formulas)
{
    for (const YuvRange range : { YuvRange::Full, YuvRange::Limited }) {
        for (const auto& [width, height] : kSizes) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const std::vector<uint8_t> bgr
                = RandomRows(width, height, static_cast<uint32_t>(width * 31 + height));
            Planes planes(width, height);
            // The rows are packed without padding, so the stride is exactly width * 3 bytes.
            BgrToYuv420(bgr.data(), width * 3, width, height, planes.view, range);
            const auto at = [&](int x, int y, int channel) {
                return static_cast<double>(bgr[(static_cast<std::size_t>(y) * width + x) * 3 + channel]);
            };
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const Reference expected = Convert(at(x, y, 0), at(x, y, 1), at(x, y, 2), range);
                    ASSERT_NEAR(planes.y[static_cast<std::size_t>(y) * width + x], expected.y, 1.0)
                        << x << "," << y;
                }
            }
            for (int y = 0; y < height; y += 2) {
                for (int x = 0; x < width; x += 2) {
                    double b = 0, g = 0, r = 0;
                    int count = 0;
                    // The bounds keep the block inside the picture. At 17 x 3, the block at (16,
                    // 2) holds a single pixel, so count is 1 and the mean is that pixel.
                    for (int dy = 0; dy < 2 && y + dy < height; ++dy) {
                        for (int dx = 0; dx < 2 && x + dx < width; ++dx) {
                            b += at(x + dx, y + dy, 0);
                            g += at(x + dx, y + dy, 1);
                            r += at(x + dx, y + dy, 2);
                            ++count;
                        }
                    }
                    const Reference expected = Convert(b / count, g / count, r / count, range);
                    // For the block at (16, 2) of a 17 x 3 picture this is 1 * 9 + 8 = 17, the
                    // last of 18 samples.
                    const std::size_t i = static_cast<std::size_t>(y / 2) * planes.chromaWidth + x / 2;
                    // Full-range chroma can pass the top of a byte: pure blue gives 128 + 127.5 =
                    // 255.5, hence the clamp before comparing.
                    ASSERT_NEAR(planes.cb[i], std::clamp(expected.cb, 0.0, 255.0), 1.0) << x << "," << y;
                    ASSERT_NEAR(planes.cr[i], std::clamp(expected.cr, 0.0, 255.0), 1.0) << x << "," << y;
                }
            }
        }
    }
}

// The vector loop gives the plain loop's bytes, tails and odd edges included.
TEST(BgrToYuv420, VectorLoopMatchesThePlainLoop)
{
    for (const YuvRange range : { YuvRange::Full, YuvRange::Limited }) {
        for (const auto& [width, height] : kSizes) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const std::vector<uint8_t> bgr
                = RandomRows(width, height, static_cast<uint32_t>(width + 7 * height));
            Planes vector(width, height), plain(width, height);
            // Only the last argument differs between the two calls. Unlike the comparison with the
            // formulas, this one allows no rounding difference.
            BgrToYuv420(bgr.data(), width * 3, width, height, vector.view, range, true);
            BgrToYuv420(bgr.data(), width * 3, width, height, plain.view, range, false);
            EXPECT_EQ(vector.y, plain.y);
            EXPECT_EQ(vector.cb, plain.cb);
            EXPECT_EQ(vector.cr, plain.cr);
        }
    }
}
