#pragma once

#include "FileBytes.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "imaging/Bitmap.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Shared by the video tests: pictures made from a number, folders of numbered
// pictures, and the real readers (ffprobe, ffmpeg) that check the AVI files.
namespace videotest {
// A smooth camera-like scene (gradients, a disc that moves with `step`), the
// same for the same arguments.
Bitmap ScenePicture(int width, int height, int step);

// Writes ScenePicture(width, height, n) as image_N.jpg (our JPEG encoder,
// quality 90) for n = first .. last; answers the pictures written.
std::vector<Bitmap> WritePictures(const ScratchFolder& folder, int first, int last, int width, int height);

// What ffprobe reads from the video stream of an AVI file, every frame decoded.
struct ProbedVideo {
    std::string codecName; // "mjpeg"
    std::string codecTag; // "MJPG", "[0][0][0][0]" for uncompressed
    int width = 0;
    int height = 0;
    std::string frameRate; // "12/1"
    int decodedFrames = 0;
    std::string keyFlags; // one letter a packet: K key frame, _ other
};
ProbedVideo ProbeVideo(const std::string& path);

// The frames of the video (width x height) as ffmpeg decodes them, as pf24bit bitmaps.
std::vector<Bitmap> DecodeFrames(const std::string& path, int width, int height);

// The packets of the video stream, concatenated, as ffmpeg copies them out
// without decoding.
std::vector<uint8_t> CopiedPackets(const std::string& path);

// The mean absolute difference of the blue-green-red bytes of `a` and the
// top-left part of `b` that has a's size.
double MeanDifference(const Bitmap& a, const Bitmap& b);

// The top-left width x height part of a bitmap.
Bitmap Crop(const Bitmap& bitmap, int width, int height);
} // namespace videotest
