/*
 * Looks up FFmpeg's description of a code, or gives the number when none exists.
 */
#include "video/FfmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

std::string FfmpegErrorText(int errorCode)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errorCode, text, sizeof text) < 0)
        return "error " + std::to_string(errorCode);
    return text;
}
