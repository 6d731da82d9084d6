#pragma once

#include "capture/NetworkStream.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdint>

// How a stream's frames are decoded, chosen by its codec when the reader has
// found the video: IntraOnlyDecoding (each frame alone, Motion JPEG and the
// like) or InterCodedDecoding (H.264, H.265: in order from a key frame).
// Both keep what they make in the stream's NewestFrameSlot.
class DecodingStrategy {
public:
    virtual ~DecodingStrategy() = default;

    // One packet of the video, on the reader's thread (its bytes may be
    // moved out). False ends the reading: the stream failed, and its slot
    // says why.
    virtual bool Receive(AVPacket& packet) = 0;

    // NetworkStream::TakeNewest, on any thread.
    virtual std::uint64_t TakeNewest(NetworkPicture& picture) = 0;
};
