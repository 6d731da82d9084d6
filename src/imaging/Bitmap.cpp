/*
 * Allocates pixel buffers, checks that size, form and buffer agree, and converts bitmaps to 24
 * bits. The constructor and CheckLayout both compute the expected size through PixelBytes, so a
 * byte count that overflows size_t is refused before it is used. ConvertTo24Bit works on the
 * bitmap itself after that check, while In24Bit runs it on a copy to leave the source alone.
 */
#include "imaging/Bitmap.h"

#include "platform/Exception.h"

#include <new>
#include <stdexcept>
#include <string>

namespace {
// The bytes of a bitmap of that size and form, or false when they do not fit in
// a size_t (a 32-bit processor's size_t holds only 4 GiB).
bool PixelBytes(int width, int height, PixelFormat format, std::size_t& bytes)
{
    // Callers must refuse negative sizes first: the casts would turn -1 into the largest size_t.
    std::size_t rowBytes = 0;
    return !__builtin_mul_overflow(static_cast<std::size_t>(width),
               static_cast<std::size_t>(Bitmap::BytesPerPixel(format)), &rowBytes)
        && !__builtin_mul_overflow(static_cast<std::size_t>(height), rowBytes, &bytes);
}
} // namespace

Bitmap::Bitmap(int width, int height, PixelFormat format)
    : width(width)
    , height(height)
    , format(format)
{
    if (width < 0 || height < 0)
        throw Exception(
            "Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height) + ".");
    const auto outOfMemory = [width, height] {
        return Exception("Not enough memory for a bitmap of " + std::to_string(width) + " x "
            + std::to_string(height) + " pixels.");
    };
    std::size_t bytes = 0;
    if (!PixelBytes(width, height, format, bytes))
        throw outOfMemory();
    try {
        // A count beyond the vector's limit raises length_error and a failed allocation bad_alloc;
        // both reach the caller as the same Exception.
        pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    } catch (const std::length_error&) {
        throw outOfMemory();
    }
}

const Bitmap& In24Bit(const Bitmap& source, Bitmap& converted)
{
    // The result refers to one of the two arguments, so both must outlive it; converted is left
    // untouched on this path.
    if (source.format == PixelFormat::pf24bit)
        return source;
    converted = source;
    converted.ConvertTo24Bit();
    return converted;
}

int Bitmap::BytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::pf8bit:
        return 1;
    case PixelFormat::pf32bit:
        return 4;
    case PixelFormat::pf24bit:
        break;
    }
    return 3;
}

std::size_t Bitmap::RowBytes() const
{
    // A negative width gives 0 here instead of wrapping round in the cast.
    return width > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel(format)) : 0;
}

std::vector<uint8_t*> Bitmap::RowStarts()
{
    // These pointers hold only while the pixel buffer stays put; ConvertTo24Bit may replace it.
    std::vector<uint8_t*> rows(height > 0 ? static_cast<std::size_t>(height) : 0);
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = ScanLine(y);
    return rows;
}

std::vector<const uint8_t*> Bitmap::RowStarts() const
{
    std::vector<const uint8_t*> rows(height > 0 ? static_cast<std::size_t>(height) : 0);
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = ScanLine(y);
    return rows;
}

void Bitmap::CheckLayout() const
{
    if (width < 0 || height < 0)
        throw Exception(
            "Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height) + ".");
    std::size_t bytes = 0;
    if (!PixelBytes(width, height, format, bytes))
        throw Exception("Bitmap of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels is larger than memory can address.");
    if (pixels.size() != bytes)
        throw Exception("Bitmap of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels holds " + std::to_string(pixels.size()) + " bytes instead of "
            + std::to_string(bytes) + ".");
}

void Bitmap::ConvertTo24Bit()
{
    if (format == PixelFormat::pf24bit)
        return;
    CheckLayout();
    // The product cannot overflow, since CheckLayout has just found that the larger or equal byte
    // count fits.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (format == PixelFormat::pf32bit) {
        // Front to back in the same buffer: pixel i moves from 4i to 3i, never
        // over a byte still to be read.
        uint8_t* p = pixels.data();
        // The order must ascend: pixel 1 goes from bytes 4-6 to 3-5, and pixel 2 then lands on
        // 6-8, where byte 6 was pixel 1's red.
        for (std::size_t i = 0; i < count; ++i) {
            p[3 * i] = p[4 * i];
            p[3 * i + 1] = p[4 * i + 1];
            p[3 * i + 2] = p[4 * i + 2];
        }
        pixels.resize(count * 3);
        pixels.shrink_to_fit();
    } else {
        // Every index reads a valid entry: the palette is widened to 256 with black.
        std::vector<BgrColor> lookup(palette);
        lookup.resize(256);
        // One byte grows to three, so this case needs a second buffer.
        std::vector<uint8_t> out(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            const BgrColor& c = lookup[pixels[i]];
            out[3 * i] = c.blue;
            out[3 * i + 1] = c.green;
            out[3 * i + 2] = c.red;
        }
        pixels = std::move(out);
        palette.clear();
    }
    // Changed last, because CheckLayout and the branch above must see the old form.
    format = PixelFormat::pf24bit;
}
