#pragma once

#include "capture/NetworkStream.h"
#include "video/FfmpegHandles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// What a network stream knows and hands out, shared by its reader's thread
// and its takers: the stream's state and counts (its Status), when the last
// takes came, and the newest frame in the form it has reached: as it came
// (an intra-only frame nobody decoded yet), as FFmpeg decoded it (an
// inter-coded frame, converted when taken) or in blue-green-red rows (an
// intra-only frame decoded for someone following the camera). Each frame
// kept bears its number; an older one never replaces a newer one.
//
// One lock, the innermost of the stream's: held only inside these members,
// which take no other lock and call nothing out while holding it.
class NewestFrameSlot {
public:
    using Clock = std::chrono::steady_clock;

    // `firstFrame` (may be empty) is called when the first frame arrives.
    explicit NewestFrameSlot(std::function<void()> firstFrame);

    NetworkStreamStatus Status() const;

    // The stream failed: the first reason stays, and the state.
    void Fail(std::string text, bool refusedLogin = false);

    // Whether arrivals time the camera's interval between frames: not for
    // single pictures fetched one by one. Set before the first frame.
    void setIntervalsMeasured(bool measured);

    // A frame arrived: counted, timed, the stream streaming. Answers its
    // number (1 for the first); the first one calls `firstFrame`, on the
    // caller's thread, with the lock released.
    std::uint64_t NoteArrival();
    // Frames arrived so far.
    std::uint64_t Received() const;
    // One more frame decoded.
    void CountDecoded();
    // The size of the newest frame handed out.
    void setSize(int width, int height);

    // Whether someone follows the camera (a live view): their last two takes
    // came within FollowingWindow of each other, the last one within it of
    // now. A tick's single take follows nothing.
    bool Following() const;

    // The newest frame as it came, number `number` (its bytes moved out of
    // `packet`).
    void KeepPacket(AVPacket& packet, std::uint64_t number);
    // A copy of the frame kept as it came while it is still number `number`
    // and the newest (null otherwise).
    PacketPtr PacketIfNewest(std::uint64_t number) const;
    // The newest frame as FFmpeg decoded it (a reference to its buffers).
    void KeepFrame(const AVFrame& frame, std::uint64_t number);
    // The newest frame in blue-green-red rows; `picture` takes the buffer
    // it replaces.
    void KeepPicture(NetworkPicture& picture, std::uint64_t number);

    // What a take gets, the take noted: the frame kept as it came when no
    // decoded one is as new (`packet`), else the newest decoded one, either
    // FFmpeg's (`frame`) or already copied into the taker's picture (neither
    // set). Number 0: nothing to take (none yet, or out of memory).
    struct Newest {
        std::uint64_t number = 0;
        PacketPtr packet;
        FramePtr frame;
    };
    Newest Take(NetworkPicture& picture);

    // Someone following takes within this of their previous take.
    static constexpr auto FollowingWindow = std::chrono::milliseconds(250);

private:
    const std::function<void()> firstFrame;

    mutable std::mutex mutex;
    NetworkStreamStatus::State state = NetworkStreamStatus::State::Connecting;
    std::string failure;
    bool refusedLogin = false;
    bool intervalsMeasured = true;
    std::uint64_t frames = 0;
    std::uint64_t decodedFrames = 0;
    Clock::time_point newestAt;
    int intervalMs = 0;
    int width = 0;
    int height = 0;
    Clock::time_point lastTake;
    Clock::time_point previousTake; // the take before lastTake
    // The newest frame as it came, number keptPacketNumber.
    PacketPtr keptPacket;
    std::uint64_t keptPacketNumber = 0;
    // The newest decoded frame, number decodedNumber: in blue-green-red rows
    // (decodedIsPicture) or as FFmpeg gave it.
    NetworkPicture decodedPicture;
    FramePtr decodedFrame;
    bool decodedIsPicture = false;
    std::uint64_t decodedNumber = 0;
};
