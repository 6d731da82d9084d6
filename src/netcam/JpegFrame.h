#pragma once

#include "capture/NetworkStream.h"

#include <cstddef>
#include <cstdint>

// The most pixels a camera's JPEG frame may claim to be decoded by libjpeg
// (eight 4K frames); a larger claim goes to FFmpeg's decoder, which has its
// own bounds.
inline constexpr std::uint64_t MaxJpegFramePixels = std::uint64_t { 8192 } * 8192;

// A Motion JPEG frame (colour or greyscale) decoded by libjpeg straight into
// blue-green-red rows, in one pass with its vectorised colour conversion:
// djpeg's pixels. False for what libjpeg refuses: an error, a warning about
// corrupt data (libjpeg would invent the missing pixels), more than maxPixels,
// a colour space it cannot turn into blue-green-red; `picture`'s width and
// height are then unchanged, its bytes not.
bool DecodeJpegFrame(const std::uint8_t* data, std::size_t size, NetworkPicture& picture,
    std::uint64_t maxPixels = MaxJpegFramePixels);
