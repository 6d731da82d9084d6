#pragma once

#include "netcam/BgrConverter.h"
#include "netcam/DecodingStrategy.h"
#include "netcam/NewestFrameSlot.h"
#include "video/FfmpegHandles.h"

#include <mutex>

// An intra-only stream (Motion JPEG, and any codec whose frames each decode
// alone): the newest frame is kept as it came and decoded when a take asks
// for it, or on the reader's thread as it comes while someone follows the
// camera. A Motion JPEG frame is decoded by libjpeg (JpegFrame); what libjpeg
// refuses, and the other codecs, by FFmpeg's decoder and libswscale.
//
// One lock, `decoding`, held by a taker for its whole take and by the reader
// only around FFmpeg's decoder; taken before the slot's.
class IntraOnlyDecoding final : public DecodingStrategy {
public:
    // `decoder` opened for the stream's codec, one thread.
    IntraOnlyDecoding(NewestFrameSlot& slot, CodecContextPtr decoder, bool jpegFrames);

    bool Receive(AVPacket& packet) override;
    std::uint64_t TakeNewest(NetworkPicture& picture) override;

private:
    // By libjpeg, for a Motion JPEG frame that it reads; no lock needed.
    bool DecodeWithLibjpeg(const AVPacket& packet, NetworkPicture& picture);
    // By FFmpeg's decoder, under `decoding`.
    bool DecodeWithFfmpeg(const AVPacket& packet, NetworkPicture& picture);

    NewestFrameSlot& slot;
    const bool jpegFrames;

    // The reader's thread alone: a frame decoded for someone following.
    NetworkPicture followedPicture;

    std::mutex decoding;
    // Under `decoding`: FFmpeg's decoder and conversion, the picture a take
    // is making (`picture` stays untouched when the decoding fails).
    CodecContextPtr decoder;
    BgrConverter converter;
    FramePtr decoded;
    NetworkPicture takingPicture;
};
