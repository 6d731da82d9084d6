// The JPEG reader (libjpeg behind our error handling) over any bytes, and the
// size its frame header justifies. A refusal is an Exception; a crash, a jump
// out of libjpeg that leaks or corrupts, or undefined behaviour is a fault.

#include "FuzzPictures.h"
#include "imaging/Jpeg.h"
#include "platform/Exception.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)LargestJpegFileSize(ReadFromBytes(data, size), size);

    try {
        const Bitmap bitmap = DecodeJpeg(data, size, "fuzz.jpg");
        CheckPixelSize(bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
