/*
 * Holds, under one mutex, the newest frame as a packet, an FFmpeg frame or a finished picture,
 * along with the stream's status. The reader numbers arrivals with NoteArrival and results are
 * stored under those numbers; Take compares them to hand out the newest form. The times of the
 * last two takes feed back through Following, by which the decoding strategies choose to decode at
 * once.
 */
#include "netcam/NewestFrameSlot.h"

#include <utility>

NewestFrameSlot::NewestFrameSlot(std::function<void()> firstFrame)
    : firstFrame(std::move(firstFrame))
{
}

NetworkStreamStatus NewestFrameSlot::Status() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    NetworkStreamStatus status;
    status.state = state;
    status.failure = failure;
    status.refusedLogin = refusedLogin;
    status.frames = frames;
    status.decodedFrames = decodedFrames;
    if (frames > 0)
        status.newestAgeMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - newestAt).count();
    status.frameIntervalMs = intervalMs;
    status.width = width;
    status.height = height;
    return status;
}

void NewestFrameSlot::Fail(std::string text, bool login)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The first failure stays: later ones replace neither its text nor its login flag.
    if (state == NetworkStreamStatus::State::Failed)
        return;
    state = NetworkStreamStatus::State::Failed;
    failure = std::move(text);
    refusedLogin = login;
}

void NewestFrameSlot::setIntervalsMeasured(bool measured)
{
    const std::lock_guard<std::mutex> lock(mutex);
    intervalsMeasured = measured;
}

std::uint64_t NewestFrameSlot::NoteArrival()
{
    std::uint64_t number = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const Clock::time_point now = Clock::now();
        if (frames > 0 && intervalsMeasured) {
            const int gapMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - newestAt).count());
            // The first gap is taken whole, later ones weigh an eighth: from 40 ms, a gap of 120
            // gives (280 + 120) / 8 = 50.
            intervalMs = intervalMs == 0 ? gapMs : (intervalMs * 7 + gapMs) / 8;
        }
        newestAt = now;
        // Numbers begin at 1, which leaves 0 to mean no frame.
        number = ++frames;
        state = NetworkStreamStatus::State::Streaming;
    }
    // Called with the mutex released, so the callback can ask for the status without a deadlock.
    if (number == 1 && firstFrame)
        firstFrame();
    return number;
}

std::uint64_t NewestFrameSlot::Received() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

void NewestFrameSlot::CountDecoded()
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++decodedFrames;
}

void NewestFrameSlot::setSize(int frameWidth, int frameHeight)
{
    const std::lock_guard<std::mutex> lock(mutex);
    width = frameWidth;
    height = frameHeight;
}

bool NewestFrameSlot::Following() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The last two takes must be less than the window apart and the latest no older than that; a
    // single take, with previousTake still at the clock's epoch, is not enough.
    return previousTake.time_since_epoch().count() != 0 && lastTake - previousTake < FollowingWindow
        && Clock::now() - lastTake < FollowingWindow;
}

void NewestFrameSlot::KeepPacket(AVPacket& packet, std::uint64_t number)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (!keptPacket)
        keptPacket.reset(av_packet_alloc());
    if (!keptPacket)
        return;
    // av_packet_move_ref overwrites its target without freeing it, so the old data is released
    // first.
    av_packet_unref(keptPacket.get());
    av_packet_move_ref(keptPacket.get(), &packet);
    keptPacketNumber = number;
}

PacketPtr NewestFrameSlot::PacketIfNewest(std::uint64_t number) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (!keptPacket || keptPacketNumber != number)
        return nullptr;
    // The copy holds its own reference to the data, which stays valid when KeepPacket replaces the
    // kept packet.
    return PacketPtr(av_packet_clone(keptPacket.get()));
}

void NewestFrameSlot::KeepFrame(const AVFrame& frame, std::uint64_t number)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // A late result must not replace a newer one: with 12 kept, 11 is refused.
    if (number <= decodedNumber)
        return;
    if (!decodedFrame)
        decodedFrame.reset(av_frame_alloc());
    if (!decodedFrame)
        return;
    av_frame_unref(decodedFrame.get());
    if (av_frame_ref(decodedFrame.get(), &frame) < 0)
        return;
    decodedNumber = number;
    decodedIsPicture = false;
    width = frame.width;
    height = frame.height;
}

void NewestFrameSlot::KeepPicture(NetworkPicture& picture, std::uint64_t number)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (number <= decodedNumber)
        return;
    // The swap gives the caller the former picture's buffer to reuse for its next frame.
    std::swap(decodedPicture, picture);
    decodedNumber = number;
    decodedIsPicture = true;
    width = decodedPicture.width;
    height = decodedPicture.height;
}

NewestFrameSlot::Newest NewestFrameSlot::Take(NetworkPicture& picture)
{
    const std::lock_guard<std::mutex> lock(mutex);
    previousTake = lastTake;
    lastTake = Clock::now();
    Newest newest;
    // Packet 13 over decoded frame 12 goes out for the caller to decode; once 13 itself is kept
    // decoded, that result is used instead.
    if (keptPacket && keptPacketNumber > decodedNumber) {
        newest.packet.reset(av_packet_clone(keptPacket.get()));
        if (newest.packet)
            newest.number = keptPacketNumber;
    } else if (decodedNumber > 0 && decodedIsPicture) {
        picture.width = decodedPicture.width;
        picture.height = decodedPicture.height;
        // Copied, not swapped, as the next take may want the same picture.
        picture.bgr = decodedPicture.bgr;
        newest.number = decodedNumber;
    } else if (decodedFrame) {
        newest.frame.reset(av_frame_alloc());
        if (newest.frame && av_frame_ref(newest.frame.get(), decodedFrame.get()) >= 0)
            newest.number = decodedNumber;
    }
    return newest;
}
