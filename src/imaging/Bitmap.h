#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How the pixels of a Bitmap are laid out in memory.
//   pf24bit: three bytes per pixel, blue, green, red (the form every routine works on);
//   pf32bit: four bytes per pixel, blue, green, red and an unused fourth byte;
//   pf8bit:  one byte per pixel, an index into the bitmap's palette.
enum class PixelFormat { pf8bit, pf24bit, pf32bit };

// One palette entry of an 8-bit bitmap.
struct BgrColor {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    friend bool operator==(const BgrColor&, const BgrColor&) = default;
};

// The picture the program works on: width x height pixels in rows, row 0 at the
// top. The rows follow each other in `pixels` without padding, RowBytes() bytes
// each, so a pf24bit bitmap is one run of width * height blue-green-red triples.
//
// The fields are plain so that a frame can be filled or read in place; keep
// pixels.size() == height * RowBytes() (every routine checks it and throws
// Exception when it does not hold, rather than read outside the buffer).
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::pf24bit;
    std::vector<uint8_t> pixels;
    std::vector<BgrColor> palette; // pf8bit only; an index past its end reads as black

    Bitmap() = default;
    // A black bitmap of the given size and form; a negative size throws Exception.
    Bitmap(int width, int height, PixelFormat format = PixelFormat::pf24bit);

    static int BytesPerPixel(PixelFormat format);
    std::size_t RowBytes() const;
    // True when the bitmap has no pixel (0 wide or 0 high).
    bool Empty() const { return width <= 0 || height <= 0; }

    // Start of row y (0 = top); y must lie in 0 .. height - 1.
    uint8_t* ScanLine(int y) { return pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
    const uint8_t* ScanLine(int y) const { return pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }

    // The start of every row, top to bottom, collected once so that a routine
    // can address pixels by row and byte offset without a call per pixel.
    std::vector<uint8_t*> RowStarts();
    std::vector<const uint8_t*> RowStarts() const;

    // Throws Exception unless the size, form and buffer agree.
    void CheckLayout() const;

    // Turns the bitmap into pf24bit in place: a pf32bit bitmap drops its fourth
    // byte, a pf8bit bitmap looks its indices up in the palette (and loses the
    // palette). A pf24bit bitmap is left as it is.
    void ConvertTo24Bit();
};

// The bitmap in pf24bit form without changing it: `source` itself when it is
// pf24bit already, otherwise `converted`, which receives a converted copy.
const Bitmap& In24Bit(const Bitmap& source, Bitmap& converted);
