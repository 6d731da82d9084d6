#pragma once

#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// JPEG files through libjpeg. Every libjpeg error (and every warning about
// corrupt data, which libjpeg would otherwise skip while inventing pixels)
// throws Exception with libjpeg's own message; the library never ends the
// process.

// Encodes the bitmap (any form) with libjpeg's default compression settings,
// the given quality (1 to 100; libjpeg limits other values to that range) and
// baseline tables: the bytes equal those of `cjpeg -quality Q -baseline` on
// the same pixels. A bitmap without pixels (0 wide or 0 high) gives no bytes.
std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality);

// EncodeJpeg written to path, replacing any earlier file; an empty bitmap
// leaves a file of 0 bytes. Throws Exception when the file cannot be written.
void WriteJpegFile(const std::string& path, const Bitmap& bitmap, int quality);

// The most pixels a JPEG picture may have to be decoded: eight times a 4K
// frame (8192 x 8192), 192 MB of pixels. A few hundred bytes of JPEG can claim
// billions of pixels (a uniform picture coded arithmetically takes almost no
// bytes at all), which would take the memory and minutes of a small board.
constexpr std::uint64_t MaxJpegPixels = std::uint64_t { 8192 } * 8192;

// Decodes JPEG bytes (colour or greyscale) into a pf24bit bitmap;
// `name` only labels errors. A picture of more than maxPixels is refused
// before its data is decoded.
Bitmap DecodeJpeg(
    const uint8_t* data, std::size_t size, const std::string& name = "JPEG", std::uint64_t maxPixels = MaxJpegPixels);

// The bytes of the JPEG file at path, refused before they are read when the
// file is larger than its frame header justifies (imaging/PictureFileSize.h).
std::vector<uint8_t> ReadJpegFileBytes(const std::string& path);

// Reads and decodes the JPEG file at path. Throws Exception when the file is
// missing, empty or damaged.
Bitmap DecodeJpegFile(const std::string& path);
