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
        // Pictures of up to a megapixel. The program's own bound is a
        // comparison with the frame header's size before anything is decoded
        // (its test is in test_imaging); below it, a few hundred bytes can
        // still claim a picture of tens of megapixels that takes seconds to
        // decode, and the fuzzer would spend its time on those.
        const Bitmap bitmap = DecodeJpeg(data, size, "fuzz.jpg", std::uint64_t { 1 } << 20);
        CheckPixelSize(bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
