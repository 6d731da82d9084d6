/*
 * Reads and writes bitmap (BMP) files. For reading, ReadLayout checks the headers against the
 * file's size and fills a BitmapLayout; Decode then picks one of three row decoders, which rely on
 * those checks and make none of their own. For writing, the picture is brought to 24 bits,
 * FileHeaders builds 54 bytes of headers, and the rows follow bottom-up, either in one buffer or
 * as pieces given to WriteFilePieces. Bad headers and oversized pictures end in an Exception.
 */
#include "imaging/BitmapFile.h"

#include "imaging/FileBytes.h"
#include "imaging/PictureFileSize.h"
#include "platform/Exception.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {
constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::size_t CoreHeaderSize = 12;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// Numbers in the file are little-endian: the bytes 0x34 0x12 give 0x1234. Assembling them byte by
// byte works at any alignment and on any processor.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    // Put16 writes just the low 16 bits, so v can be passed whole.
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

[[noreturn]] void Damaged(const std::string& name, const std::string& reason)
{
    throw Exception("The bitmap file \"" + name + "\" is damaged: " + reason + ".");
}

[[noreturn]] void Unsupported(const std::string& name, const std::string& what)
{
    throw Exception("The bitmap file \"" + name + "\" uses a form that is not supported: " + what + ".");
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t mask)
        : mask(mask)
    {
        // A mask of 0 has 32 trailing zeros, and shifting by 32 is undefined. Leaving max at 0
        // makes the channel read as 0.
        if (mask == 0)
            return;
        // The mask 0x03E0, for example, gives shift 5 and max 31.
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        const uint64_t v = (pixel & mask) >> shift;
        // Adding max / 2 rounds to the nearest: with max 31, the value 16 gives (4080 + 15) / 31 =
        // 132. The 64-bit v keeps the product from overflowing when a mask is very wide.
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct FieldMasks {
    uint32_t red = 0, green = 0, blue = 0;
};
} // namespace

namespace {
constexpr std::size_t HeadersSize = FileHeaderSize + InfoHeaderSize;

// The bytes of a row in the file: the pixels, padded to a multiple of 4.
std::size_t FileStride(const Bitmap& bitmap)
{
    // Three 24-bit pixels take 9 bytes, and (9 + 3) with its two low bits cleared gives 12.
    return (bitmap.RowBytes() + 3) & ~static_cast<std::size_t>(3);
}

// The two headers of the 24-bit file of a bitmap, rows bottom-up.
std::array<uint8_t, HeadersSize> FileHeaders(const Bitmap& bitmap)
{
    const std::size_t imageBytes = FileStride(bitmap) * static_cast<std::size_t>(bitmap.height);
    const std::size_t fileBytes = HeadersSize + imageBytes;
    // The header's size fields have 32 bits, so a larger file could not state its own size.
    if (fileBytes > std::numeric_limits<uint32_t>::max())
        throw Exception("The bitmap of " + std::to_string(bitmap.width) + " x "
            + std::to_string(bitmap.height) + " pixels is too large for a bitmap file.");
    // What is not set below stays 0: the reserved words, the resolution and the colour counts.
    std::array<uint8_t, HeadersSize> headers {};
    uint8_t* h = headers.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(fileBytes));
    // The rows start straight after the headers, at 14 + 40 = 54.
    Put32(h + 10, static_cast<uint32_t>(HeadersSize));
    uint8_t* info = h + FileHeaderSize;
    Put32(info, InfoHeaderSize);
    Put32(info + 4, static_cast<uint32_t>(bitmap.width));
    Put32(info + 8, static_cast<uint32_t>(bitmap.height)); // positive: bottom-up rows
    Put16(info + 12, 1);
    Put16(info + 14, 24);
    Put32(info + 16, BI_RGB);
    Put32(info + 20, static_cast<uint32_t>(imageBytes));
    return headers;
}
} // namespace

std::vector<uint8_t> EncodeBitmapFile(const Bitmap& source)
{
    // Needed before In24Bit, which hands a 24-bit source back unchecked; the copies below would
    // then read past a buffer that is too short.
    source.CheckLayout();
    Bitmap converted;
    const Bitmap& bitmap = In24Bit(source, converted);
    const std::array<uint8_t, HeadersSize> headers = FileHeaders(bitmap);
    const std::size_t rowBytes = bitmap.RowBytes();
    const std::size_t stride = FileStride(bitmap);

    // The zero fill supplies the row padding, since the loop copies only rowBytes of each stride.
    std::vector<uint8_t> out(HeadersSize + stride * static_cast<std::size_t>(bitmap.height), 0);
    std::memcpy(out.data(), headers.data(), HeadersSize);
    uint8_t* rows = out.data() + HeadersSize;
    for (int y = 0; y < bitmap.height; ++y) {
        // In a picture 3 high, row 0 goes to file row 2 and row 2 to file row 0.
        const std::size_t fileRow = static_cast<std::size_t>(bitmap.height - 1 - y);
        std::memcpy(rows + fileRow * stride, bitmap.ScanLine(y), rowBytes);
    }
    return out;
}

namespace {
// What the headers say of the picture, checked against the file's size.
struct BitmapLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    FieldMasks masks; // 16 and 32 bits per pixel
    std::vector<BgrColor> palette; // 1, 4 and 8 bits per pixel
    std::size_t pixelOffset = 0; // where the rows start in the file
    uint64_t stride = 0; // bytes per row in the file, padded to 4
    uint64_t pixelBytes = 0; // stride * height

    // The file's row that holds the picture's row y (0 is the top).
    const uint8_t* Row(const uint8_t* data, int y) const
    {
        const uint64_t row = topDown ? static_cast<uint64_t>(y) : static_cast<uint64_t>(height - 1 - y);
        return data + pixelOffset + row * stride;
    }
};

// Reads the palette of count entries of entryBytes each at `at`; answers the
// offset just past it.
std::size_t ReadPalette(const uint8_t* data, std::size_t size, std::size_t at, std::size_t count,
    std::size_t entryBytes, const std::string& name, std::vector<BgrColor>& palette)
{
    // at is compared first so that size - at cannot wrap round.
    if (at > size || count * entryBytes > size - at)
        Damaged(name, "the file ends inside its palette");
    palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + at + i * entryBytes;
        // Entries are stored blue, green, red, like BgrColor; the fourth byte of a 4-byte entry is
        // skipped.
        palette[i] = { entry[0], entry[1], entry[2] };
    }
    return at + count * entryBytes;
}

// The file header and the info header (40 bytes or longer, or the old 12-byte
// one), the colour masks and the palette.
BitmapLayout ReadLayout(const uint8_t* data, std::size_t size, const std::string& name)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        throw Exception("The file \"" + name + "\" is not a bitmap file.");
    // The 4 extra bytes are the header's own size field, read next; the pixel offset at byte 10 is
    // covered as well.
    if (size < FileHeaderSize + 4)
        Damaged(name, "the file ends inside its header");

    const std::size_t headerSize = Get32(data + FileHeaderSize);
    // Headers longer than 40 bytes are accepted, as their first 40 bytes have the same fields.
    if (headerSize != CoreHeaderSize && headerSize < InfoHeaderSize)
        Damaged(name, "its header size " + std::to_string(headerSize) + " is not a known one");
    // From here on, the fixed-offset reads through info stay inside the file.
    if (headerSize > size - FileHeaderSize)
        Damaged(name, "the file ends inside its header");
    const uint8_t* info = data + FileHeaderSize;

    // 64 bits let the height -2147483648 be negated below without overflow; the range check then
    // refuses the result.
    int64_t width = 0, height = 0;
    unsigned planes = 0, bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorsUsed = 0;
    std::size_t paletteEntryBytes = 4;
    if (headerSize == CoreHeaderSize) {
        width = Get16(info + 4); // the old OS/2 header: 16-bit fields, 3-byte palette entries
        height = Get16(info + 6);
        planes = Get16(info + 8);
        bitCount = Get16(info + 10);
        paletteEntryBytes = 3;
    } else {
        // The sign matters: a negative height marks rows stored top-down, while a negative width
        // is an error.
        width = static_cast<int32_t>(Get32(info + 4));
        height = static_cast<int32_t>(Get32(info + 8));
        planes = Get16(info + 12);
        bitCount = Get16(info + 14);
        compression = Get32(info + 16);
        colorsUsed = Get32(info + 32);
    }
    BitmapLayout layout;
    layout.topDown = height < 0;
    if (layout.topDown)
        height = -height;
    if (width < 0)
        Damaged(name, "its width is negative");
    if (height > std::numeric_limits<int32_t>::max())
        Damaged(name, "its height is out of range");
    if (planes != 1)
        Damaged(name, "it has " + std::to_string(planes) + " planes");

    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        Unsupported(name, "compression " + std::to_string(compression));
    const bool bitFields = compression != BI_RGB;
    if (bitFields && bitCount != 16 && bitCount != 32)
        Damaged(name, "bit fields with " + std::to_string(bitCount) + " bits per pixel");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        Unsupported(name, std::to_string(bitCount) + " bits per pixel");
    layout.bitCount = bitCount;

    // Bit-field masks follow a 40-byte header, or sit inside a longer one.
    std::size_t afterHeader = FileHeaderSize + headerSize;
    // Defaults when the file gives no masks: five bits a channel for 16-bit pixels, with the top
    // bit unused, and blue, green, red bytes for 32-bit ones.
    if (bitCount == 16)
        layout.masks = { 0x7C00, 0x03E0, 0x001F };
    else if (bitCount == 32)
        layout.masks = { 0x00FF0000, 0x0000FF00, 0x000000FF };
    if (bitFields) {
        // In both cases the masks start at byte 54. Only after a 40-byte header do they push the
        // palette or rows back, by 12 bytes, or by 16 when a fourth, alpha mask is present; that
        // one is not read.
        const std::size_t maskAt = FileHeaderSize + InfoHeaderSize;
        if (headerSize == InfoHeaderSize)
            afterHeader += compression == BI_ALPHABITFIELDS ? 16 : 12;
        if (maskAt + 12 > size)
            Damaged(name, "the file ends inside its colour masks");
        layout.masks = { Get32(data + maskAt), Get32(data + maskAt + 4), Get32(data + maskAt + 8) };
    }

    if (bitCount <= 8) {
        const std::size_t most = std::size_t { 1 } << bitCount;
        // 0 stands for a full palette, and larger counts are cut to it: with 4 bits, 0 and 300
        // both give 16, while 10 stays 10. Pixels may then hold indexes past the end of a short
        // palette.
        const std::size_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
        afterHeader = ReadPalette(data, size, afterHeader, count, paletteEntryBytes, name, layout.palette);
    }

    layout.pixelOffset = Get32(data + 10);
    if (layout.pixelOffset == 0) // some writers leave it out; the rows then follow the palette
        layout.pixelOffset = afterHeader;
    if (layout.pixelOffset > size)
        Damaged(name, "its pixel data starts past the end of the file");

    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, 12 bytes. Even the largest width, depth and height keep stride times height
    // within 64 bits.
    layout.stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    layout.pixelBytes = layout.stride * static_cast<uint64_t>(height);
    // This check comes before any pixel buffer is allocated, so a small file with huge dimensions
    // is refused here.
    if (layout.pixelBytes > size - layout.pixelOffset)
        Damaged(name,
            "the file is truncated (" + std::to_string(size - layout.pixelOffset) + " bytes of pixels for "
                + std::to_string(layout.pixelBytes) + ")");
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    return layout;
}

// 24 bits, or 32 bits in the usual order: the rows as they stand. `file`, when
// given, holds the bytes at data and is taken over as the pixel buffer when its
// rows need no padding removed, sparing a second frame-sized allocation.
Bitmap DecodeDirectRows(const BitmapLayout& layout, const uint8_t* data, std::vector<uint8_t>* file)
{
    const PixelFormat format = layout.bitCount == 24 ? PixelFormat::pf24bit : PixelFormat::pf32bit;
    Bitmap bitmap;
    bitmap.format = format;
    bitmap.width = layout.width;
    bitmap.height = layout.height;
    const std::size_t rowBytes = bitmap.RowBytes();
    // True for 32-bit rows and for 24-bit rows whose length is a multiple of 4: 4 pixels make 12
    // bytes and qualify, 3 make 9 and are padded to 12.
    if (file && layout.stride == rowBytes) {
        // Drop the headers, then put the rows top-down in place.
        std::vector<uint8_t> pixels = std::move(*file);
        // data pointed into this buffer and must not be used after this point, as the erase shifts
        // its contents. The resize then cuts off whatever follows the rows.
        pixels.erase(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(layout.pixelOffset));
        pixels.resize(static_cast<std::size_t>(layout.pixelBytes));
        if (!layout.topDown) {
            std::vector<uint8_t> spare(rowBytes);
            const int h = layout.height;
            // Rows are swapped in pairs from the outside in; with 5 rows, 0 and 4 then 1 and 3
            // change places, and the middle one stays.
            for (int y = 0; y < h / 2; ++y) {
                uint8_t* top = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
                uint8_t* bottom = pixels.data() + static_cast<std::size_t>(h - 1 - y) * rowBytes;
                std::memcpy(spare.data(), top, rowBytes);
                std::memcpy(top, bottom, rowBytes);
                std::memcpy(bottom, spare.data(), rowBytes);
            }
        }
        bitmap.pixels = std::move(pixels);
        return bitmap;
    }
    // Otherwise each row is copied without its padding, and Row takes care of the vertical order.
    bitmap = Bitmap(layout.width, layout.height, format);
    for (int y = 0; y < layout.height; ++y)
        std::memcpy(bitmap.ScanLine(y), layout.Row(data, y), rowBytes);
    return bitmap;
}

// 1, 4 and 8 bits: palette indexes, unpacked to one byte a pixel.
Bitmap DecodeIndexedRows(BitmapLayout& layout, const uint8_t* data)
{
    const unsigned bitCount = layout.bitCount;
    const int w = layout.width;
    Bitmap bitmap(w, layout.height, PixelFormat::pf8bit);
    // The palette is moved out, which is why the layout is not const here.
    bitmap.palette = std::move(layout.palette);
    const unsigned perByte = 8 / bitCount;
    const unsigned valueMask = (1u << bitCount) - 1;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* in = layout.Row(data, y);
        uint8_t* out = bitmap.ScanLine(y);
        if (bitCount == 8) {
            std::memcpy(out, in, static_cast<std::size_t>(w));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x =
            // 1 by 0; with 1 bit, the shifts run from 7 down to 0.
            const unsigned shift = 8 - bitCount * (1 + static_cast<unsigned>(x) % perByte);
            out[x] = static_cast<uint8_t>((in[static_cast<unsigned>(x) / perByte] >> shift) & valueMask);
        }
    }
    return bitmap;
}

// 16 bits, and 32 bits with other masks: each channel through its mask to 24 bits.
Bitmap DecodeMaskedRows(const BitmapLayout& layout, const uint8_t* data)
{
    // Built once for the whole picture, so that shift and max are not worked out again for each
    // pixel.
    const Channel red(layout.masks.red), green(layout.masks.green), blue(layout.masks.blue);
    Bitmap bitmap(layout.width, layout.height, PixelFormat::pf24bit);
    const std::size_t bytesPerPixel = layout.bitCount / 8;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* in = layout.Row(data, y);
        uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < layout.width; ++x) {
            const uint8_t* p = in + static_cast<std::size_t>(x) * bytesPerPixel;
            const uint32_t v = layout.bitCount == 16 ? Get16(p) : Get32(p);
            // Stored blue first, as pf24bit requires; bits outside the three masks, such as alpha,
            // are dropped.
            out[3 * x] = blue(v);
            out[3 * x + 1] = green(v);
            out[3 * x + 2] = red(v);
        }
    }
    return bitmap;
}

// When file is given it must own the bytes at data, and its contents may be gone afterwards; with
// a null file the rows are copied.
Bitmap Decode(const uint8_t* data, std::size_t size, const std::string& name, std::vector<uint8_t>* file)
{
    BitmapLayout layout = ReadLayout(data, size, name);
    // A picture without pixels keeps its dimensions, but an indexed one comes back without its
    // palette.
    if (layout.width == 0 || layout.height == 0)
        return Bitmap(
            layout.width, layout.height, layout.bitCount <= 8 ? PixelFormat::pf8bit : PixelFormat::pf24bit);
    const FieldMasks& masks = layout.masks;
    // The masks decide, not the compression field: a bit-field file with these masks already has
    // the byte order of pf32bit and needs no conversion per pixel.
    const bool plain32 = layout.bitCount == 32 && masks.red == 0x00FF0000 && masks.green == 0x0000FF00
        && masks.blue == 0x000000FF;
    if (layout.bitCount == 24 || plain32)
        return DecodeDirectRows(layout, data, file);
    if (layout.bitCount <= 8)
        return DecodeIndexedRows(layout, data);
    return DecodeMaskedRows(layout, data);
}
} // namespace

Bitmap DecodeBitmapFile(const uint8_t* data, std::size_t size, const std::string& name)
{
    // No vector is passed, since the caller keeps its bytes.
    return Decode(data, size, name, nullptr);
}

void WriteBitmapFile(const std::string& path, const Bitmap& source)
{
    // As in EncodeBitmapFile, the check must precede In24Bit, because ScanLine does not test its
    // bounds.
    source.CheckLayout();
    Bitmap converted;
    const Bitmap& bitmap = In24Bit(source, converted);
    const std::array<uint8_t, HeadersSize> headers = FileHeaders(bitmap);
    // The rows go to the kernel straight from the bitmap, bottom row first,
    // each followed by its padding: a frame is not copied into a file image
    // first (a motion run writes one every tenth of a second).
    static constexpr uint8_t Padding[3] = { 0, 0, 0 };
    const std::size_t rowBytes = bitmap.RowBytes();
    const std::size_t padding = FileStride(bitmap) - rowBytes;
    // The pieces are made from addresses inside headers, Padding and the bitmap, so these must
    // stay alive and unchanged until WriteFilePieces returns.
    std::vector<FilePiece> pieces;
    // One piece for the headers, then one or two per row: 10 padded rows make 21.
    pieces.reserve(1 + static_cast<std::size_t>(bitmap.height) * (padding != 0 ? 2 : 1));
    pieces.push_back({ headers.data(), headers.size() });
    for (int y = bitmap.height - 1; y >= 0; --y) {
        pieces.push_back({ bitmap.ScanLine(y), rowBytes });
        if (padding != 0)
            pieces.push_back({ Padding, padding });
    }
    WriteFilePieces(path, pieces);
}

Bitmap ReadBitmapFile(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path, LargestBitmapFileSize);
    // Passing &bytes lets Decode take the buffer over as pixels; bytes must not be used after this
    // call.
    return Decode(bytes.data(), bytes.size(), path, &bytes);
}
