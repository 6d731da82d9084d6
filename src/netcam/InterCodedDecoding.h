#pragma once

#include "netcam/BgrConverter.h"
#include "netcam/DecodingStrategy.h"
#include "netcam/NewestFrameSlot.h"
#include "video/FfmpegHandles.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// An inter-coded stream (H.264, H.265): every frame that is taken is decoded,
// and so are those it is coded from, in order from a key frame. While nobody
// follows the camera the packets since the decoder's last one wait, up to
// what a take decodes in about PendingDecodeBudget at the pace measured (at
// most MaxPendingPackets, none before eight packets have set the pace), and
// are then decoded in one batch; a key frame drops those still waiting, which
// nobody took, and resets the decoder. A take decodes what waited. A tick a
// second over a camera with a key frame a second thus decodes about half its
// frames, a tick a minute almost none. Until a first frame decodes, and for
// someone following, every packet is decoded as it comes. The newest decoded
// frame is kept as FFmpeg gave it and converted when taken.
//
// Two locks, in this order, before the slot's: `taking`, held by a taker for
// its whole take (the conversion and the picture it makes), and `decoding`,
// held around the decoder and the packets waiting, by the reader for each
// packet and by a taker while it decodes what waited.
class InterCodedDecoding final : public DecodingStrategy {
public:
    static constexpr auto PendingDecodeBudget = std::chrono::milliseconds(40);
    static constexpr std::size_t MaxPendingPackets = 60;

    // `decoder` opened for the stream's codec; `decoded` an allocated frame.
    InterCodedDecoding(NewestFrameSlot& slot, CodecContextPtr decoder, FramePtr decoded);

    bool Receive(AVPacket& packet) override;
    std::uint64_t TakeNewest(NetworkPicture& picture) override;

private:
    // How many packets may wait now.
    std::size_t PendingLimit() const;
    // Sends the waiting packets to the decoder and keeps the newest frame,
    // under `decoding`. False, with the stream failed, when the decoder fails
    // for good.
    bool DecodePending();

    NewestFrameSlot& slot;

    std::mutex taking;
    // Under `taking`: the conversion, and the picture a take is making
    // (`picture` stays untouched when the conversion fails).
    BgrConverter converter;
    NetworkPicture takingPicture;

    std::mutex decoding;
    // Under `decoding`: the decoder, the frame it gives, the packets waiting
    // for it and the pace it decodes at (CPU time per packet).
    CodecContextPtr decoder;
    FramePtr decoded;
    struct PendingPacket {
        PacketPtr packet;
        std::uint64_t number; // 0: numbered when it decodes (the first frame)
    };
    std::vector<PendingPacket> pending;
    std::int64_t decodeMicroseconds = 0;
    std::uint64_t decodedPackets = 0;
};
