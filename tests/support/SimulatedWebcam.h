#pragma once

#include "SimulatedWebcamNode.h"
#include "imaging/Bitmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A UVC webcam simulated below libv4l2: a node file that the libv4l2 plugin
// of the tests (SimulatedWebcamPlugin.cpp) answers for, so that the program's
// own V4L2 calls, libv4l2's buffer mapping and libv4lconvert's conversion of
// YUYV and Motion JPEG to BGR24 all run as with a real webcam. The test says
// what the webcam sees (a scene, rendered for each mode), pulls it out and
// plugs it in again; another process that opens the node (the program run by
// a test) sees the same webcam.
class SimulatedWebcam {
public:
    using Mode = SimulatedWebcamNode::Mode;
    // The picture the webcam sees, rendered at a mode's size (pf24bit).
    using Scene = std::function<Bitmap(int width, int height)>;

    // What a usual UVC webcam offers, at 30 frames a second: YUYV at 640x480
    // and 320x240, Motion JPEG at 640x480, 1280x720 and 1920x1080.
    static std::vector<Mode> UvcModes();

    struct Options {
        std::string card = "Webcam simulée";
        // Where it is plugged in (VIDIOC_QUERYCAP's bus_info).
        std::string busInfo = "usb-0000:00:14.0-3";
        std::vector<Mode> modes = UvcModes();
        // How long a stream takes to give its first frame (a real webcam
        // takes a fraction of a second). A grab cannot wait for it: poll()
        // on the node, a regular file, always says ready.
        std::uint32_t firstFrameDelayMs = 0;
    };

    // Makes the node at `path` (a "videoN" name in a folder of the test's),
    // plugged in and seeing `scene`. The plugin must be installed
    // (InstallPlugin) for libv4l2 to see a webcam there. Throws
    // std::runtime_error when the files cannot be written.
    SimulatedWebcam(std::string path, const Scene& scene, Options options);
    explicit SimulatedWebcam(std::string path, const Scene& scene)
        : SimulatedWebcam(std::move(path), scene, {})
    {
    }
    // Removes the node and its scene files.
    ~SimulatedWebcam();
    SimulatedWebcam(const SimulatedWebcam&) = delete;
    SimulatedWebcam& operator=(const SimulatedWebcam&) = delete;

    const std::string& Path() const { return path; }
    const std::vector<Mode>& Modes() const { return options.modes; }

    // What the webcam sees from the next frame on. A YUYV mode gets it in
    // full-range BT.601 with the chroma of each pair of pixels averaged; a
    // Motion JPEG mode gets it as a UVC webcam encodes it (4:2:2, quality 90,
    // the standard Huffman tables left out of the picture).
    void Show(const Scene& scene);
    // The bytes the webcam sends in a mode, exactly (before the brightness).
    std::vector<std::uint8_t> SceneBytes(const Mode& mode) const;

    // Pulls the webcam out: every call on it fails with ENODEV, the node
    // staying (as a device whose node is still there).
    void Unplug();
    // Plugs it in again, at `newPath` when given (the node moves there, as a
    // webcam plugged in again under another number): a new device at its
    // default settings, the files opened before staying dead.
    void Plug(const std::string& newPath = {});

    // The brightness the device holds.
    std::int32_t Brightness() const;
    // How many times libv4l2 has opened the node (a look for the webcam
    // included), in any process.
    std::uint32_t Opened() const;
    // How many frames have been dequeued from it, in any process.
    std::uint32_t Dequeued() const;
    // The mode of the last stream started (the source format libv4lconvert
    // chose), none before the first.
    std::optional<Mode> StreamedMode() const;

    // Puts the plugin into libv4l2's plugin folder, where every libv4l2 user
    // of the machine loads it (it claims the simulated webcams' nodes only);
    // answers why not (empty when done). Needs write access to that folder:
    // the test command runs as root.
    static std::string InstallPlugin();
    // The file the plugin is installed as.
    static std::string InstalledPluginPath();

    // A scene whose every pixel tells where it is: a grey ramp along the
    // diagonal, wrapping every 192 steps (exact through YUYV, whose chroma a
    // grey leaves neutral), with a red square in the upper left and a blue
    // one in the upper right for the order of the colours. `shift` moves the
    // ramp, so that two scenes differ at every grey pixel.
    static Bitmap Pattern(int width, int height, int shift = 0);
    // The grey of the pattern at (x, y); -1 inside a square.
    static int PatternGrey(int width, int height, int x, int y, int shift = 0);
    enum class PatternSquare { None, Red, Blue };
    static PatternSquare PatternSquareAt(int width, int height, int x, int y);
    // How far a picture's grey pixels are from the pattern's, on average, from
    // row `firstRow` down (below a stamp): `grey` gives the picture's grey at
    // (x, y).
    static double PatternError(
        int width, int height, const std::function<int(int x, int y)>& grey, int shift, int firstRow = 0);

    // The picture in the YUYV form the webcam sends, and the JPEG it sends in
    // Motion JPEG (as Show makes them).
    static std::vector<std::uint8_t> ToYuyv(const Bitmap& picture);
    static std::vector<std::uint8_t> ToUvcJpeg(const Bitmap& picture);

private:
    SimulatedWebcamNode::NodeHeader ReadHeader() const;
    void WriteField(std::size_t offset, const void* value, std::size_t size);

    std::string path;
    std::string scenePrefix;
    Options options;
};
