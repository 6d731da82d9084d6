/*
 * Turns a decoded frame into tightly packed blue-green-red rows of the same size, reusing one
 * libswscale context, and puts FFmpeg's error codes into words.
 */
#include "netcam/BgrConverter.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstddef>
#include <cstdint>

bool BgrConverter::Convert(const AVFrame& frame, NetworkPicture& picture)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    // sws_getCachedContext hands back the old context when its settings match and otherwise frees
    // it, so ownership is released to it first and taken back from its result.
    scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height,
        static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
        nullptr, nullptr, nullptr));
    if (!scale)
        return false;
    // No padding between rows: 1920 pixels make a stride of 5760 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 3;
    picture.bgr.resize(rowBytes * static_cast<std::size_t>(frame.height));
    std::uint8_t* const destination[4] = { picture.bgr.data(), nullptr, nullptr, nullptr };
    const int destinationStride[4] = { static_cast<int>(rowBytes), 0, 0, 0 };
    if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, destination, destinationStride)
        != frame.height)
        return false;
    picture.width = frame.width;
    picture.height = frame.height;
    return true;
}

std::string FfmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}
