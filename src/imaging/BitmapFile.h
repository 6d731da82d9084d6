#pragma once

#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Windows bitmap files (.bmp): BITMAPFILEHEADER followed by a BITMAPINFOHEADER
// (or one of its longer successors), an optional palette and the rows.
//
// Writing always gives the form that the capture window saves: 24 bits per
// pixel, bottom-up rows padded to a multiple of 4 bytes, 40-byte info header.
// Reading also accepts top-down rows, 32-bit files (plain or with the usual
// bit fields), 16-bit (5-5-5 or 5-6-5) files and 1-, 4- and 8-bit palettised
// files; 1-, 4- and 8-bit files come back as pf8bit with their palette, 16-bit
// files as pf24bit, 32-bit files as pf32bit. A damaged, truncated or
// compressed (RLE) file throws Exception naming the fault; nothing is read
// outside the file's bytes.

// The bytes of the 24-bit file of the bitmap (any form; converted on the way).
std::vector<uint8_t> EncodeBitmapFile(const Bitmap& bitmap);

// The bitmap held in the bytes of a bitmap file; `name` only labels errors.
Bitmap DecodeBitmapFile(const uint8_t* data, std::size_t size, const std::string& name = "bitmap");

// Writes the 24-bit file at path, replacing any earlier file, in one system
// call. Throws Exception when the file cannot be written.
void WriteBitmapFile(const std::string& path, const Bitmap& bitmap);

// Reads the bitmap file at path in one system call. Throws Exception when the
// file is missing, unreadable or damaged, or larger than its headers justify
// (imaging/PictureFileSize.h): such a file is refused before it is read.
Bitmap ReadBitmapFile(const std::string& path);
