/*
 * Keeps the newest packet undecoded in the slot and decodes it on demand. Receive numbers and
 * stores it, and decodes a copy only while someone follows; TakeNewest decodes the packet the slot
 * hands out, unless the slot has already filled in a finished picture. Both try libjpeg first and
 * FFmpeg second.
 */
#include "netcam/IntraOnlyDecoding.h"

#include "netcam/JpegFrame.h"

#include <cstddef>
#include <utility>

IntraOnlyDecoding::IntraOnlyDecoding(NewestFrameSlot& slot, CodecContextPtr decoder, bool jpegFrames)
    : slot(slot)
    , jpegFrames(jpegFrames)
    , decoder(std::move(decoder))
{
}

bool IntraOnlyDecoding::Receive(AVPacket& packet)
{
    const std::uint64_t number = slot.NoteArrival();
    slot.KeepPacket(packet, number);
    if (!slot.Following())
        return true;
    // Decoded now for someone following, unless a newer frame came meanwhile.
    const PacketPtr copy = slot.PacketIfNewest(number);
    if (!copy)
        return true;
    // Tried outside `decoding`, so a taker's long hold delays the reader only when FFmpeg is
    // needed.
    bool decodedNow = DecodeWithLibjpeg(*copy, followedPicture);
    if (!decodedNow) {
        const std::lock_guard<std::mutex> lock(decoding);
        decodedNow = DecodeWithFfmpeg(*copy, followedPicture);
    }
    if (decodedNow)
        slot.KeepPicture(followedPicture, number);
    // A frame that fails to decode does not end the reading.
    return true;
}

std::uint64_t IntraOnlyDecoding::TakeNewest(NetworkPicture& picture)
{
    const std::lock_guard<std::mutex> lock(decoding);
    NewestFrameSlot::Newest newest = slot.Take(picture);
    if (newest.number == 0 || !newest.packet)
        return newest.number;
    // The result is not stored in the slot: two takes of one packet decode it twice, and a packet
    // that failed is tried again by the next take while it is still the newest.
    if (!DecodeWithLibjpeg(*newest.packet, takingPicture) && !DecodeWithFfmpeg(*newest.packet, takingPicture))
        return 0;
    slot.setSize(takingPicture.width, takingPicture.height);
    std::swap(picture, takingPicture);
    return newest.number;
}

bool IntraOnlyDecoding::DecodeWithLibjpeg(const AVPacket& packet, NetworkPicture& picture)
{
    if (!jpegFrames || !DecodeJpegFrame(packet.data, static_cast<std::size_t>(packet.size), picture))
        return false;
    slot.CountDecoded();
    return true;
}

bool IntraOnlyDecoding::DecodeWithFfmpeg(const AVPacket& packet, NetworkPicture& picture)
{
    // Allocated at first need: a stream that libjpeg reads throughout never gets here.
    if (!decoded)
        decoded.reset(av_frame_alloc());
    if (!decoded || avcodec_send_packet(decoder.get(), &packet) < 0)
        return false;
    // An intra-only decoder gives the packet's frame at once; the next call,
    // which would empty `decoded` first, is not made.
    if (avcodec_receive_frame(decoder.get(), decoded.get()) != 0)
        return false;
    slot.CountDecoded();
    const bool converted = converter.Convert(*decoded, picture);
    av_frame_unref(decoded.get());
    return converted;
}
