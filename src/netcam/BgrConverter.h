#pragma once

#include "capture/NetworkStream.h"
#include "video/FfmpegHandles.h"

#include <string>

// FFmpeg's frames turned into blue-green-red rows by libswscale, its context
// kept from one frame to the next while their size and format stay. Not
// thread-safe: its owner's lock guards it.
class BgrConverter {
public:
    // False for a frame without pixels or that libswscale cannot convert;
    // `picture`'s width and height are then unchanged, its bytes not.
    bool Convert(const AVFrame& frame, NetworkPicture& picture);

private:
    ScaleContextPtr scale;
};

// FFmpeg's text for one of its error codes.
std::string FfmpegErrorText(int error);
