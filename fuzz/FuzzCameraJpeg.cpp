// A network camera's Motion JPEG frame (libjpeg behind the module's error
// handling) over any bytes. A refusal is false; a crash, a jump out of
// libjpeg that leaks or corrupts, a picture whose bytes are not its rows, or
// undefined behaviour is a fault.

#include "FuzzRequire.h"
#include "netcam/JpegFrame.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NetworkPicture picture;
    // Frames of up to a megapixel: a few hundred bytes can claim tens of
    // megapixels that take seconds to decode (the module's own bound, a
    // comparison before anything is decoded, is tested in test_netcam).
    if (!DecodeJpegFrame(data, size, picture, std::uint64_t { 1 } << 20))
        return 0;
    Require(picture.width > 0 && picture.height > 0, "a decoded frame has a size");
    Require(picture.bgr.size()
            == static_cast<std::size_t>(picture.width) * 3 * static_cast<std::size_t>(picture.height),
        "a decoded frame's bytes are its rows");
    return 0;
}
