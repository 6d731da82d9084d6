/*
 * Offers the AVI compressors that the FFmpeg in use can encode with, and converts a quality
 * percentage to an encoder's own scale. A fixed table of recipes is filtered once, on first
 * request, by encoder name and pixel format. The public list and both lookups draw on that one
 * result, so a name found by one lookup is found by the other. The two conversions at the end work
 * without the list.
 */
#include "video/AviCompressors.h"

#include "video/CompressorRecipe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace {
CompressionOptions Defaults(const char* encoderName, int qualityPercent)
{
    CompressionOptions options;
    options.encoderName = encoderName;
    options.qualityPercent = qualityPercent;
    // Every frame a key frame unless the user sets an interval.
    options.keyFrameInterval = 0;
    return options;
}

// Every compressor we know how to write, in the dialog's order; the list keeps
// those that this FFmpeg has.
const CompressorRecipe kCandidates[] = {
    { { "rawvideo", "Uncompressed RGB 24", "", false, false, false, Defaults("rawvideo", 0) },
        AV_PIX_FMT_BGR24, QualityScale::None },
    { { "mjpeg", "Motion JPEG", "MJPG", true, false, true, Defaults("mjpeg", 90) }, AV_PIX_FMT_YUVJ420P,
        QualityScale::Quantizer },
    { { "mpeg4", "MPEG-4 part 2 (DivX)", "DIVX", true, true, true, Defaults("mpeg4", 90) },
        AV_PIX_FMT_YUV420P, QualityScale::Quantizer },
    { { "libxvid", "MPEG-4 part 2 (Xvid)", "XVID", true, true, true, Defaults("libxvid", 90) },
        AV_PIX_FMT_YUV420P, QualityScale::Quantizer },
    // Quality 55 is x264's own default rate factor, 23.
    { { "libx264", "H.264 (x264)", "H264", true, true, true, Defaults("libx264", 55) }, AV_PIX_FMT_YUV420P,
        QualityScale::RateFactor },
    { { "ffv1", "FFV1 (lossless)", "FFV1", false, false, false, Defaults("ffv1", 0) }, AV_PIX_FMT_BGR0,
        QualityScale::None },
    { { "huffyuv", "HuffYUV (lossless)", "HFYU", false, false, false, Defaults("huffyuv", 0) },
        AV_PIX_FMT_RGB24, QualityScale::None },
};

bool EncoderTakes(const AVCodec* encoder, AVPixelFormat format)
{
    if (!encoder->pix_fmts)
        return true; // rawvideo takes any form
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format)
            return true;
    }
    return false;
}

// Built on the first call and unchanged afterwards. The pointers lead into kCandidates, which
// lives as long as the program, so they can be handed out freely.
const std::vector<const CompressorRecipe*>& PresentRecipes()
{
    static const std::vector<const CompressorRecipe*> present = [] {
        std::vector<const CompressorRecipe*> recipes;
        for (const CompressorRecipe& recipe : kCandidates) {
            const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.compressor.encoderName.c_str());
            // An encoder that exists but does not accept the recipe's pixel format is left out
            // too, since it could not be opened with that format.
            if (encoder && EncoderTakes(encoder, recipe.pixelFormat))
                recipes.push_back(&recipe);
        }
        return recipes;
    }();
    return present;
}
} // namespace

const std::vector<AviCompressor>& AviCompressors()
{
    static const std::vector<AviCompressor> compressors = [] {
        std::vector<AviCompressor> list;
        for (const CompressorRecipe* recipe : PresentRecipes())
            list.push_back(recipe->compressor);
        return list;
    }();
    return compressors;
}

// The pointer leads into the static list and stays valid. Null also comes back for a compressor of
// the table that this FFmpeg lacks.
const AviCompressor* FindAviCompressor(const std::string& encoderName)
{
    for (const AviCompressor& compressor : AviCompressors()) {
        if (compressor.encoderName == encoderName)
            return &compressor;
    }
    return nullptr;
}

const CompressorRecipe* FindCompressorRecipe(const std::string& encoderName)
{
    for (const CompressorRecipe* recipe : PresentRecipes()) {
        if (recipe->compressor.encoderName == encoderName)
            return recipe;
    }
    return nullptr;
}

int QuantizerForQuality(int qualityPercent)
{
    const int quality = std::clamp(qualityPercent, 1, 100);
    // Maps quality 100 to quantizer 1 and quality 1 to 31, lower being better. Adding 50 before
    // the division rounds to nearest: quality 90 gives 1 + 350 / 100 = 4.
    return 1 + ((100 - quality) * 30 + 50) / 100;
}

double RateFactorForQuality(int qualityPercent)
{
    const int quality = std::clamp(qualityPercent, 1, 100);
    // Runs opposite to quality, over x264's scale of 0 to 51: 100 gives 0, 55 gives 22.95 and 1
    // gives 50.49. The result is not rounded, as a rate factor may be fractional.
    return (100 - quality) * 51.0 / 100.0;
}
