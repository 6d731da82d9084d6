#pragma once

#include <string>

// What the compressor dialog answers and OpenVideo compresses with.
struct CompressionOptions {
    // The FFmpeg encoder ("mjpeg", "mpeg4", "rawvideo"...), one of AviCompressors();
    // empty when no compressor was chosen.
    std::string encoderName;
    // 1 (smallest file) to 100 (best picture); 0 leaves the compressor's default.
    // Read only by compressors that take a quality.
    int qualityPercent = 0;
    // A key frame every this many frames; 0 or 1 makes every frame a key frame.
    // Read only by compressors that take a key-frame interval (the others make
    // every frame a key frame anyway).
    int keyFrameInterval = 0;
    // Target data rate in kilobytes (1024 bytes) per second; 0 sets none. When
    // set it replaces the quality. Read only by compressors that take a data rate.
    int dataRateKBps = 0;

    friend bool operator==(const CompressionOptions&, const CompressionOptions&) = default;
};
