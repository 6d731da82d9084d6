// The JPEG reader (libjpeg behind our error handling) over any bytes, and the
// size its frame header justifies. A refusal is an Exception; a crash, a jump
// out of libjpeg that leaks or corrupts, or undefined behaviour is a fault.

#include "imaging/Jpeg.h"
#include "imaging/PictureFileSize.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ReadAt readAt = [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
        if (offset >= size)
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, size - offset);
        std::memcpy(into, data + offset, n);
        return n;
    };
    (void)LargestJpegFileSize(readAt, size);

    try {
        const Bitmap bitmap = DecodeJpeg(data, size, "fuzz.jpg");
        if (bitmap.pixels.size() != bitmap.RowBytes() * static_cast<std::size_t>(bitmap.height)) {
            std::fprintf(stderr, "broken: %d x %d with %zu bytes of pixels\n", bitmap.width, bitmap.height,
                bitmap.pixels.size());
            std::abort();
        }
    } catch (const Exception&) {
    }
    return 0;
}
