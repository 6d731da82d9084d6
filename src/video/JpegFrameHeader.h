#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// What a JPEG file's frame header (its SOFn segment) says about the picture.
struct JpegFrameHeader {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour
    int precision = 0; // bits per sample
    // Sequential with Huffman coding (SOF0 baseline or SOF1 extended), the form
    // every Motion JPEG decoder reads; false for progressive, lossless or
    // arithmetic-coded pictures.
    bool sequentialHuffman = false;
};

// Reads the frame header of a whole JPEG file without decoding it. Answers
// nothing unless the bytes are well formed as far as this reads: the start
// marker, marker segments whose lengths stay inside the data, exactly one frame
// header before the first scan, and the end marker as the last two bytes (so
// a file cut short is refused). The scan data itself is not checked.
std::optional<JpegFrameHeader> ReadJpegFrameHeader(const uint8_t* data, std::size_t size);
