#pragma once

#include "imaging/FileBytes.h"

#include <cstdint>

// How large a picture file can be, by what its own header says of the picture,
// so that a file larger than that (a copy gone wrong, a log under a picture's
// name, a hostile file) is refused before it is read into memory. Both answer
// at least SmallFileBytes: a file that small is read whatever it holds, so that
// a damaged one gets its decoder's own message.

constexpr std::uint64_t SmallFileBytes = 64 * 1024;

// A bitmap file: its headers (at most the 124 bytes of the longest info header),
// the colour masks, a palette of up to 256 entries, a colour profile of the
// size the header gives, and the rows of the width, height and bits per pixel
// given; plus SmallFileBytes for what some writers append. A gap that no header
// field accounts for is not justified, whatever offset the file header gives.
std::uint64_t LargestBitmapFileSize(const ReadAt& readAt, std::uint64_t fileSize);

// A JPEG file: the markers before its frame header counted as they are, then at
// most MaxJpegBytesPerBlock for each 8 x 8 block of each component (the
// blocks of whole MCUs), plus SmallFileBytes for the tables and markers after
// the frame header. A baseline block takes at most about 480 bytes (a 16-bit
// code and 14 bits of magnitude for each of its 64 coefficients, every byte
// stuffed), so the bound leaves room for progressive files' extra scans.
constexpr std::uint64_t MaxJpegBytesPerBlock = 1024;
std::uint64_t LargestJpegFileSize(const ReadAt& readAt, std::uint64_t fileSize);
