/*
 * Makes numbered JPEG pictures for a compilation to read, then turns the resulting video back into
 * values a test can compare. The picture half is pure computation, so a test can rebuild the
 * expected image from its number alone. The reading half runs ffprobe or ffmpeg as a child
 * process, takes its whole standard output as a string and cuts that into fields, frames or raw
 * bytes. No state is kept between calls.
 */
#include "VideoTestSupport.h"

#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace videotest {
Bitmap ScenePicture(int width, int height, int step)
{
    Bitmap bitmap(width, height);
    // Only the disc depends on `step`, and its place repeats every 12 steps: at width 64, steps 1
    // and 13 both centre it at x = 16.
    const double cx = width * (0.2 + 0.05 * (step % 12)), cy = height * 0.5;
    const double radius = height * 0.2;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const bool disc = dx * dx + dy * dy < radius * radius;
            row[3 * x] = static_cast<uint8_t>(disc ? 40 : 255 * x / std::max(1, width));
            row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 : 255 * y / std::max(1, height));
            // The sine keeps this byte between 28 and 228, so the cast never wraps.
            row[3 * x + 2] = static_cast<uint8_t>(disc ? 90 : 128 + 100 * std::sin(x * 0.05 + y * 0.03));
        }
    }
    return bitmap;
}

std::vector<Bitmap> WritePictures(const ScratchFolder& folder, int first, int last, int width, int height)
{
    std::vector<Bitmap> pictures;
    for (int n = first; n <= last; ++n) {
        // The bitmaps answered are those from before JPEG compression, so they differ slightly
        // from what decoding the files gives.
        pictures.push_back(ScenePicture(width, height, n));
        WriteJpegFile(folder.File(NumberedName("image_", n)), pictures.back(), 90);
    }
    return pictures;
}

ProbedVideo ProbeVideo(const std::string& path)
{
    // One ffprobe run (each costs half a second of library loading): the stream,
    // every frame decoded and counted, then one line per packet.
    const std::string output = CommandOutput("ffprobe -v error -select_streams v:0 -count_frames "
                                             "-show_entries stream=codec_name,codec_tag_string,width,height,"
                                             "r_frame_rate,nb_read_frames:packet=flags "
                                             "-of default=noprint_wrappers=1 "
        + Quoted(path));
    std::map<std::string, std::string> values;
    ProbedVideo video;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Packet lines repeat the same key, so they are gathered letter by letter here; in the map
        // each would overwrite the last.
        if (key == "flags")
            video.keyFlags += !value.empty() && value[0] == 'K' ? 'K' : '_';
        else
            values[key] = value;
    }
    // A key ffprobe did not print reads as an empty string, and as 0 through atoi.
    video.codecName = values["codec_name"];
    video.codecTag = values["codec_tag_string"];
    video.width = std::atoi(values["width"].c_str());
    video.height = std::atoi(values["height"].c_str());
    video.frameRate = values["r_frame_rate"];
    video.decodedFrames = std::atoi(values["nb_read_frames"].c_str());
    return video;
}

std::vector<Bitmap> DecodeFrames(const std::string& path, int width, int height)
{
    const std::string raw
        = CommandOutput("ffmpeg -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt bgr24 -");
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    // The zero test comes first because the remainder would otherwise divide by zero. At 64 x 48 a
    // frame is 9216 bytes, so five frames are 46080; empty output passes and gives no frames.
    if (frameBytes == 0 || raw.size() % frameBytes != 0)
        throw std::runtime_error("unexpected decoded size for " + path);
    std::vector<Bitmap> frames;
    for (std::size_t at = 0; at < raw.size(); at += frameBytes) {
        Bitmap frame(width, height);
        // One copy for the whole frame needs bitmap rows packed without padding, top row first, as
        // ffmpeg writes bgr24.
        std::memcpy(frame.pixels.data(), raw.data() + at, frameBytes);
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<uint8_t> CopiedPackets(const std::string& path)
{
    const std::string bytes
        = CommandOutput("ffmpeg -v error -i " + Quoted(path) + " -map 0:v -c copy -f data -");
    return { bytes.begin(), bytes.end() };
}

double MeanDifference(const Bitmap& a, const Bitmap& b)
{
    // The sizes are not interchangeable: `b` may be larger, `a` may not. An empty `a` would leave
    // nothing to divide by.
    if (b.width < a.width || b.height < a.height || a.Empty())
        throw std::runtime_error("MeanDifference: sizes do not fit");
    double total = 0;
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* p = a.ScanLine(y);
        const uint8_t* q = b.ScanLine(y);
        for (int i = 0; i < a.width * 3; ++i)
            total += std::abs(p[i] - q[i]);
    }
    return total / (static_cast<double>(a.width) * a.height * 3);
}

Bitmap Crop(const Bitmap& bitmap, int width, int height)
{
    // The part must lie within the bitmap, since rows are copied without a size check.
    Bitmap part(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(part.ScanLine(y), bitmap.ScanLine(y), static_cast<std::size_t>(width) * 3);
    return part;
}
} // namespace videotest
