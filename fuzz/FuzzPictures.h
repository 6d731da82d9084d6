#pragma once

// What the picture harnesses share: the fuzzer's bytes read as a file would
// be, and the one shape every decoded picture must have.

#include "imaging/Bitmap.h"
#include "imaging/PictureFileSize.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The bytes as a file of that size, for the size bounds.
inline ReadAt ReadFromBytes(const std::uint8_t* data, std::size_t size)
{
    return [data, size](std::uint64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
        if (offset >= size)
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, size - offset);
        std::memcpy(into, data + offset, n);
        return n;
    };
}

// A decoded picture holds exactly its rows; anything else is a fault.
inline void CheckPixelSize(const Bitmap& bitmap)
{
    if (bitmap.pixels.size() != bitmap.RowBytes() * static_cast<std::size_t>(bitmap.height)) {
        std::fprintf(stderr, "broken: %d x %d with %zu bytes of pixels\n", bitmap.width, bitmap.height,
            bitmap.pixels.size());
        std::abort();
    }
}
