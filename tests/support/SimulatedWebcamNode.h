#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The node file of a simulated webcam, shared by the libv4l2 plugin that
// answers for it (SimulatedWebcamPlugin.cpp) and by the tests that make and
// drive it (SimulatedWebcam). The node is a regular file: its first page is a
// NodeHeader, the frame buffers follow (libv4l2 maps them from the file
// itself, as it maps a real device's); the picture of each mode lives in a
// file of its own beside the node (SceneFileName). Another process (the
// program under test) sees a change as soon as it is written: the plugin
// reads the header at every call.
namespace SimulatedWebcamNode {

inline constexpr char Magic[16] = "TorvelleWebcam1";
inline constexpr std::size_t HeaderBytes = 4096;
inline constexpr std::size_t MaxModes = 16;
inline constexpr std::size_t MaxBuffers = 8;

// The brightness control (the range and default of a usual UVC webcam): on a
// YUYV frame it is added to every luma byte.
inline constexpr std::int32_t BrightnessMinimum = -64;
inline constexpr std::int32_t BrightnessMaximum = 64;
inline constexpr std::int32_t BrightnessDefault = 0;

struct Mode {
    std::uint32_t pixelFormat = 0; // V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t framesPerSecond = 30;
};

struct NodeHeader {
    char magic[16] = {};
    // sizeof(NodeHeader) as the node's maker saw it: a plugin built from
    // another layout leaves the node alone.
    std::uint32_t headerSize = sizeof(NodeHeader);
    // 0 while the webcam is pulled out: every call on it fails with ENODEV.
    std::uint32_t plugged = 0;
    // Raised at each plugging in: a file opened under an earlier one is dead.
    std::uint32_t generation = 0;
    std::int32_t brightness = BrightnessDefault;
    // The mode of the last stream started, one more than its index (0: none
    // yet): which source format libv4lconvert chose.
    std::uint32_t streamedMode = 0;
    // How many times libv4l2 handed the plugin a file of this node: each
    // look for the webcam, plugged in or not, and each opening.
    std::uint32_t opened = 0;
    // How many frames have been dequeued (each one libv4lconvert converts).
    std::uint32_t dequeued = 0;
    // How long after the start of a stream its first frame comes, as a real
    // webcam settles its exposure first.
    std::uint32_t firstFrameDelayMs = 0;
    std::uint32_t modeCount = 0;
    Mode modes[MaxModes] = {};
    char card[32] = {};
    char busInfo[32] = {};
    // The scene files are this path followed by the mode's name.
    char scenePrefix[1024] = {};
};
static_assert(sizeof(NodeHeader) <= HeaderBytes);

// The bytes of a frame buffer: what a UVC webcam announces as its largest
// frame (two bytes a pixel), whichever the format.
inline std::size_t FrameBytes(const Mode& mode)
{
    return std::size_t { mode.width } * mode.height * 2;
}

// "YUYV-640x480", "MJPG-1920x1080".
inline std::string ModeName(const Mode& mode)
{
    std::string name;
    for (int shift = 0; shift < 32; shift += 8)
        name += static_cast<char>((mode.pixelFormat >> shift) & 0xFF);
    return name + "-" + std::to_string(mode.width) + "x" + std::to_string(mode.height);
}

// Where the frame of a mode is kept: its bytes exactly as the webcam sends
// them (YUYV rows, or one Motion JPEG picture).
inline std::string SceneFileName(const char* scenePrefix, const Mode& mode)
{
    return std::string(scenePrefix) + "." + ModeName(mode);
}

} // namespace SimulatedWebcamNode
