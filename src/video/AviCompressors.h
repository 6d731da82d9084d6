#pragma once

#include "video/CompressionOptions.h"

#include <string>
#include <vector>

// One compressor that the recorder can write into an AVI file: what the
// compressor dialog lists and `--codec=list` prints.
struct AviCompressor {
    // FFmpeg's encoder name ("mjpeg"): the key of CompressionOptions::encoderName.
    std::string encoderName;
    // The name shown to the user ("Motion JPEG").
    std::string description;
    // The four-character code written in the stream's format ("MJPG"); empty for
    // uncompressed pictures (BI_RGB).
    std::string fourcc;
    // Which options the compressor reads; the dialog offers only these.
    bool takesQuality = false;
    bool takesKeyFrameInterval = false;
    bool takesDataRate = false;
    // What the dialog preselects for it (encoderName is this compressor's).
    CompressionOptions defaults;
};

// The compressors this FFmpeg offers for AVI, in the dialog's order: uncompressed
// RGB 24, Motion JPEG, MPEG-4 part 2 (DivX), Xvid and H.264 when FFmpeg has
// libxvid and libx264, FFV1, HuffYUV. Built once.
const std::vector<AviCompressor>& AviCompressors();

// The compressor of that encoder name among AviCompressors(), or null.
const AviCompressor* FindAviCompressor(const std::string& encoderName);
