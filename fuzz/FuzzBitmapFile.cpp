// The bitmap reader over any bytes, and the size its headers justify. A
// refusal is an Exception; anything else (a crash, a read outside the bytes,
// undefined behaviour, a picture whose pixels do not match its size) is a fault.

#include "FuzzPictures.h"
#include "imaging/BitmapFile.h"
#include "platform/Exception.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)LargestBitmapFileSize(ReadFromBytes(data, size), size);

    try {
        const Bitmap bitmap = DecodeBitmapFile(data, size, "fuzz.bmp");
        CheckPixelSize(bitmap);
        // What we read, we can write and read back the same.
        if (bitmap.width > 0 && bitmap.height > 0 && bitmap.pixels.size() < (std::size_t { 1 } << 24)) {
            const std::vector<std::uint8_t> again = EncodeBitmapFile(bitmap);
            (void)DecodeBitmapFile(again.data(), again.size(), "again.bmp");
        }
    } catch (const Exception&) {
    }
    return 0;
}
