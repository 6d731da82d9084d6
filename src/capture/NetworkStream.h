#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The meeting point of the network camera driver (capture/NetworkCamera) and
// the module that reads network cameras (src/netcam, torvelle-netcam.so, over
// FFmpeg), which the driver loads only when a network camera is chosen, so
// that a process over a webcam never maps FFmpeg. Standard types only, and no
// code but where an address holds its login, which both sides read: the
// module includes this header alone of capture/. Both sides are built by the
// same compiler from the same tree.

// Where the login of an address "scheme://user:password@host/..." lies:
// "user:password@" is address[begin, end); begin == end when it has none.
// `scheme` is false for a text without "://" (begin == end == 0 then).
struct AddressLogin {
    bool scheme = false;
    std::size_t begin = 0;
    std::size_t end = 0;
};

inline AddressLogin FindAddressLogin(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos)
        return {};
    const std::size_t hostStart = scheme + 3;
    const std::size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
    const std::size_t at = address.rfind('@', hostEnd);
    if (at == std::string::npos || at < hostStart)
        return { true, hostStart, hostStart };
    return { true, hostStart, at + 1 };
}

// What to read and how.
struct NetworkStreamRequest {
    // rtsp://, http:// or https://; a user name and password in it count
    // unless `user` is given.
    std::string address;
    std::string user;
    std::string password;
    // The video decoder's threads (an inter-coded stream is decoded on the
    // stream's thread, with this many helpers at most).
    int decoderThreads = 1;
    // The longest the connection may take to give its first frame, and the
    // longest a read may wait for the camera afterwards, in milliseconds.
    int openTimeoutMs = 8000;
    int readTimeoutMs = 5000;
    // Called on the stream's own thread when a frame can be taken for the
    // first time (may be empty); it must not call back into the stream.
    std::function<void()> firstFrame;
};

// What the stream is doing, at the moment it is asked.
struct NetworkStreamStatus {
    enum class State { Connecting, Streaming, Failed };
    State state = State::Connecting;
    // Failed: why (UTF-8, in the user's words), never with a user name or
    // password; refusedLogin for a camera that refused them.
    std::string failure;
    bool refusedLogin = false;
    // Frames received so far, and how long ago the newest one came (-1: none).
    std::uint64_t frames = 0;
    std::int64_t newestAgeMs = -1;
    // Frames decoded so far: fewer than received while nobody follows the
    // camera (Motion JPEG frames nobody takes, an inter-coded stream's frames
    // that a key frame made useless before anyone took them).
    std::uint64_t decodedFrames = 0;
    // The camera's interval between frames as measured, 0 while unknown.
    int frameIntervalMs = 0;
    // The size of the newest decoded frame, 0 x 0 while none was decoded.
    int width = 0;
    int height = 0;
};

// A frame handed over: width x height blue-green-red triples, rows top down
// without padding (a pf24bit Bitmap's layout).
struct NetworkPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// A network camera being read on a thread of its own, which receives every
// frame and decodes what is taken: a Motion JPEG frame when it is asked for,
// an inter-coded stream's frames (H.264, H.265) from a key frame on, in small
// batches or at the take, those of a key frame's interval that nobody took
// not at all; every frame as it comes while someone takes them at a view's
// rate. A stream that failed
// stays failed; a new one is opened to try again. Thread-safe.
class NetworkStream {
public:
    // Stops the thread and closes the connection; returns within the
    // library's reaction to an interruption (a few tens of milliseconds).
    virtual ~NetworkStream() = default;

    virtual NetworkStreamStatus Status() const = 0;

    // The newest frame, decoded now if it was kept undecoded, into `picture`
    // (its buffer reused). Answers the frame's number (1 for the first one
    // received), or 0 with `picture` untouched when there is none yet or the
    // newest one cannot be decoded.
    virtual std::uint64_t TakeNewest(NetworkPicture& picture) = 0;
};

// The module's one entry, found by name (extern "C"): starts reading. Never
// null: a stream that cannot be read says so in its Status. The caller owns
// the stream (delete).
using OpenNetworkStreamEntry = NetworkStream* (*)(const NetworkStreamRequest& request);
inline constexpr const char* OpenNetworkStreamSymbol = "TorvelleOpenNetworkStream";
// The module's file name.
inline constexpr const char* NetworkModuleName = "torvelle-netcam.so";
