#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A binary PNM picture as djpeg writes it: P6 (red, green, blue) or P5
// (grey), one byte a sample, rows top to bottom without padding.
struct PnmPicture {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 for P6, 1 for P5, 0 for no picture
    std::vector<std::uint8_t> samples;

    // Mean of the channels of pixel (x, y); -1 outside the picture.
    int Grey(int x, int y) const;
};

// The picture that `bytes` hold. When they hold none (another kind, another
// depth than 8 bits, too few or too many samples) the current test fails,
// naming `origin`, and the answer is an empty picture.
PnmPicture ParsePnm(std::string_view bytes, const std::string& origin);

// The picture in a PNM file, as ParsePnm reads it.
PnmPicture ReadPnmFile(const std::string& path);
