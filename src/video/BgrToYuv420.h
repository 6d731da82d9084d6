#pragma once

#include <cstddef>
#include <cstdint>

// The two ranges of 8-bit YCbCr (ITU-R BT.601 colours in both): limited (Y 16..235,
// what MPEG-4 and H.264 encoders expect) and full (0..255, what JPEG uses).
enum class YuvRange { Limited, Full };

// Planes of a 4:2:0 picture: Y at full size, Cb and Cr at half width and half
// height (rounded up). Strides are in bytes.
struct Yuv420Planes {
    uint8_t* y;
    std::ptrdiff_t yStride;
    uint8_t* cb;
    std::ptrdiff_t cbStride;
    uint8_t* cr;
    std::ptrdiff_t crStride;
};

// Converts top-down blue-green-red rows (width x height pixels, bgrStride bytes
// apart) into 4:2:0 planes. Each chroma sample is taken from the mean of its
// 2 x 2 pixels (1 x 2, 2 x 1 or 1 pixel at an odd right or bottom edge).
// 16 pixels a step with SSSE3 where the processor has it (allowVector false
// keeps to the plain loop, which gives the same bytes).
void BgrToYuv420(const uint8_t* bgr, std::ptrdiff_t bgrStride, int width, int height,
    const Yuv420Planes& planes, YuvRange range, bool allowVector = true);
