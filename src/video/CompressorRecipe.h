#pragma once

#include "video/AviCompressors.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <string>

// How the recorder's quality percentage reaches an encoder.
enum class QualityScale {
    None,
    Quantizer, // fixed quantizer 31 (quality 1) .. 1 (quality 100): MPEG-4, Motion JPEG, Xvid
    RateFactor, // x264's constant rate factor 51 (quality 0) .. 0 (quality 100)
};

// Everything the recorder needs to open one compressor: the public entry and
// the picture form its encoder is fed with.
struct CompressorRecipe {
    AviCompressor compressor;
    // AV_PIX_FMT_BGR24 means the bottom-up 24-bit rows themselves, written as
    // they are (uncompressed); the YUV 4:2:0 forms come from our own converter,
    // any other form from libswscale (exact for the RGB repackings used).
    AVPixelFormat pixelFormat;
    QualityScale qualityScale;
};

// The recipe of a compressor of AviCompressors(), or null for any other name.
const CompressorRecipe* FindCompressorRecipe(const std::string& encoderName);

// The quality percentage as each scale reads it (1..100; other values are
// brought into that range).
int QuantizerForQuality(int qualityPercent);
double RateFactorForQuality(int qualityPercent);
