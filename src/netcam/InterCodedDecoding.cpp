/*
 * Feeds an inter-coded stream to FFmpeg's decoder in order, at once or in batches. Receive queues
 * each packet and either leaves it waiting or decodes the whole queue; TakeNewest first empties
 * the queue, then converts the newest frame the slot holds. Both go through DecodePending, whose
 * measured pace sets how long the queue may grow.
 */
#include "netcam/InterCodedDecoding.h"

#include <algorithm>
#include <time.h>
#include <utility>

namespace {
// The calling thread's CPU time: the decoder's pace is its work, not the
// time other processes took from it.
std::int64_t ThreadCpuMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t { now.tv_sec } * 1000000 + now.tv_nsec / 1000;
}
} // namespace

InterCodedDecoding::InterCodedDecoding(NewestFrameSlot& slot, CodecContextPtr decoder, FramePtr decoded)
    : slot(slot)
    , decoder(std::move(decoder))
    , decoded(std::move(decoded))
{
}

bool InterCodedDecoding::Receive(AVPacket& packet)
{
    // Read before the move below, which resets the packet's fields.
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    PacketPtr own(av_packet_alloc());
    if (!own) {
        slot.Fail(FfmpegErrorText(AVERROR(ENOMEM)));
        return false;
    }
    av_packet_move_ref(own.get(), &packet);
    const std::lock_guard<std::mutex> lock(decoding);
    const bool started = slot.Received() > 0;
    // Counted as it comes once frames decode; the first when it decodes.
    const std::uint64_t number = started ? slot.NoteArrival() : 0;
    const std::size_t limit = started && !slot.Following() ? PendingLimit() : 0;
    // Dropping packets leaves a gap in what the decoder has seen, so it is flushed before the key
    // frame starts it afresh. With an empty queue nothing is missing and no flush is needed.
    if (key && limit > 0 && !pending.empty()) {
        pending.clear();
        avcodec_flush_buffers(decoder.get());
    }
    pending.push_back({ std::move(own), number });
    if (pending.size() <= limit)
        return true;
    return DecodePending();
}

std::uint64_t InterCodedDecoding::TakeNewest(NetworkPicture& picture)
{
    const std::lock_guard<std::mutex> lock(taking);
    {
        const std::lock_guard<std::mutex> decoderLock(decoding);
        // A decoder that fails here has failed the stream, which says so.
        if (!pending.empty())
            DecodePending();
    }
    // `decoding` is free again here, so the reader can go on while the frame, held by its own
    // reference, is converted.
    const NewestFrameSlot::Newest newest = slot.Take(picture);
    if (newest.number == 0 || !newest.frame)
        return newest.number;
    if (!converter.Convert(*newest.frame, takingPicture))
        return 0;
    slot.setSize(takingPicture.width, takingPicture.height);
    std::swap(picture, takingPicture);
    return newest.number;
}

std::size_t InterCodedDecoding::PendingLimit() const
{
    if (decodedPackets < 8 || decodeMicroseconds <= 0)
        return 0;
    const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(PendingDecodeBudget).count();
    // At 5000 microseconds a packet, 40000 / 5000 lets 8 wait; at 500 the quotient 80 is cut to
    // 60; above 40000 it is 0 and nothing waits.
    return std::min<std::size_t>(MaxPendingPackets, static_cast<std::size_t>(budget / decodeMicroseconds));
}

bool InterCodedDecoding::DecodePending()
{
    bool working = true;
    for (PendingPacket& waiting : pending) {
        const std::int64_t start = ThreadCpuMicroseconds();
        const int sent = avcodec_send_packet(decoder.get(), waiting.packet.get());
        // Corrupt data does not fail the stream: the loop goes on to the next packet.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            slot.Fail(FfmpegErrorText(sent));
            working = false;
            break;
        }
        while (avcodec_receive_frame(decoder.get(), decoded.get()) == 0) {
            slot.CountDecoded();
            const std::uint64_t number = waiting.number != 0 ? waiting.number : slot.NoteArrival();
            slot.KeepFrame(*decoded, number);
            av_frame_unref(decoded.get());
        }
        const std::int64_t took = ThreadCpuMicroseconds() - start;
        // A running mean in which the latest packet weighs an eighth: from 4000, a packet of 8000
        // gives 4500.
        decodeMicroseconds = decodeMicroseconds == 0 ? took : (decodeMicroseconds * 7 + took) / 8;
        ++decodedPackets;
    }
    pending.clear();
    return working;
}
