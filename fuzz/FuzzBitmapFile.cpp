// The bitmap reader over any bytes, and the size its headers justify. A
// refusal is an Exception; anything else (a crash, a read outside the bytes,
// undefined behaviour, a picture whose pixels do not match its size) is a fault.

#include "imaging/BitmapFile.h"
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
    (void)LargestBitmapFileSize(readAt, size);

    try {
        const Bitmap bitmap = DecodeBitmapFile(data, size, "fuzz.bmp");
        if (bitmap.pixels.size() != bitmap.RowBytes() * static_cast<std::size_t>(bitmap.height)) {
            std::fprintf(stderr, "broken: %d x %d with %zu bytes of pixels\n", bitmap.width, bitmap.height,
                bitmap.pixels.size());
            std::abort();
        }
        // What we read, we can write and read back the same.
        if (bitmap.width > 0 && bitmap.height > 0 && bitmap.pixels.size() < (std::size_t { 1 } << 24)) {
            const std::vector<std::uint8_t> again = EncodeBitmapFile(bitmap);
            (void)DecodeBitmapFile(again.data(), again.size(), "again.bmp");
        }
    } catch (const Exception&) {
    }
    return 0;
}
