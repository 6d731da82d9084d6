#pragma once

#include "imaging/Bitmap.h"
#include "video/CompressionOptions.h"
#include "video/FfmpegHandles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AviFile;
struct CompressorRecipe;

// Turns the recorder's frames into the packets of one compressor and writes them
// into the AVI file: uncompressed rows bottom-up as they are, every other
// compressor through its libavcodec encoder (one thread, no B-frames, so the
// packets come in frame order). Calls answer 0 or FFmpeg's negative error code.
class FrameEncoder {
public:
    FrameEncoder() = default;
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // Opens the compressor named in options for frames of width x height at
    // framesPerSecond. AVERROR_ENCODER_NOT_FOUND when the name is not one of
    // AviCompressors().
    int Open(const CompressionOptions& options, int width, int height, int framesPerSecond);
    // The stream's codec parameters and four-character code, for the muxer.
    int DescribeStream(AVStream* stream) const;
    // Compresses one frame (pf24bit, exactly width x height, top-down) as frame
    // number frameIndex and writes what the compressor gives back.
    int Encode(const Bitmap& frame, int64_t frameIndex, AviFile& file);
    // Writes a whole JPEG file's bytes as frame number frameIndex, a key frame,
    // without decoding them. The bytes are only read during the call.
    int WriteJpeg(const uint8_t* data, std::size_t size, int64_t frameIndex, AviFile& file);
    // Writes the frames the compressor still holds (x264 and FFV1 keep some).
    int Flush(AviFile& file);

    bool IsMotionJpeg() const;

private:
    int OpenCodec(const CompressionOptions& options);
    int FillFrame(const Bitmap& frame);
    int Drain(AviFile& file);

    const CompressorRecipe* recipe = nullptr;
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    int quantizerLambda = 0; // each frame's fixed quantizer in FFmpeg's lambda units; 0 for none
    CodecContextPtr codec; // none for uncompressed rows
    FramePtr picture;
    ScaleContextPtr scaler; // RGB repackings only
    PacketPtr packet;
    std::vector<uint8_t> bottomUpRows; // the uncompressed frame, reused
};
