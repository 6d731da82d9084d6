#pragma once

#include "netcam/NewestFrameSlot.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The thread that reads a network camera: it opens the address with
// libavformat, finds the video and reads its packets, and hands each to its
// receiver; a single picture read to its end is fetched again after a pause
// (IdleFetchPause, or FollowingFetchPause while someone follows the camera).
// Every wait of FFmpeg ends at a deadline through its interrupt callback: the
// first frame within the open time-out, each later read within the read
// time-out, at once when the reader stops. Why the reading ended goes to the
// slot, in the user's words. Holds no lock of its own; its receiver's and the
// slot's only while it hands a packet over, never while it waits on the
// camera.
class StreamReader {
public:
    // What the reader hands its packets to, on the reader's thread.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // The video found, before its first packet. False: it cannot be
        // decoded (the slot failed with the reason), and reading stops.
        virtual bool Start(const AVCodecParameters& video) = 0;
        // One packet of the video (its bytes may be moved out). False: the
        // stream failed, and reading stops.
        virtual bool Receive(AVPacket& packet) = 0;
    };

    static constexpr auto IdleFetchPause = std::chrono::milliseconds(400);
    static constexpr auto FollowingFetchPause = std::chrono::milliseconds(50);

    // `url` the address with its login in it (given to FFmpeg, never shown);
    // the time-outs in milliseconds.
    StreamReader(
        std::string url, int openTimeoutMs, int readTimeoutMs, NewestFrameSlot& slot, Receiver& receiver);
    // Stops the thread: FFmpeg's wait under way ends at once.
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Starts reading on a thread of its own.
    void Start();

private:
    struct InputClose {
        void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
    };

    static int Interrupt(void* opaque);
    void WaitAtMost(std::chrono::steady_clock::duration wait);
    void WaitUntil(std::chrono::steady_clock::time_point end);
    void Run();
    bool OpenInput();
    bool FetchAgain();
    void FailWith(int error);

    const std::string url;
    const int openTimeoutMs;
    const int readTimeoutMs;
    NewestFrameSlot& slot;
    Receiver& receiver;

    std::atomic<bool> stopping { false };
    // When the wait under way ends (steady clock ticks).
    std::atomic<std::chrono::steady_clock::rep> deadline { 0 };

    // The reader's thread alone.
    std::unique_ptr<AVFormatContext, InputClose> input;
    int videoIndex = -1;
    bool snapshot = false;

    std::thread thread;
};
