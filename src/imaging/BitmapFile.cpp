#include "imaging/BitmapFile.h"

#include "imaging/FileBytes.h"
#include "platform/Exception.h"

#include <algorithm>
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

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p)
{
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

    explicit Channel(uint32_t mask_)
        : mask(mask_)
    {
        if (mask == 0)
            return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct FieldMasks {
    uint32_t red = 0, green = 0, blue = 0;
};
} // namespace

std::vector<uint8_t> EncodeBitmapFile(const Bitmap& source)
{
    source.CheckLayout();
    Bitmap converted;
    const Bitmap& bitmap = In24Bit(source, converted);
    const std::size_t rowBytes = bitmap.RowBytes();
    const std::size_t stride = (rowBytes + 3) & ~static_cast<std::size_t>(3);
    const std::size_t imageBytes = stride * static_cast<std::size_t>(bitmap.height);
    const std::size_t fileBytes = FileHeaderSize + InfoHeaderSize + imageBytes;
    if (fileBytes > std::numeric_limits<uint32_t>::max())
        throw Exception("The bitmap of " + std::to_string(bitmap.width) + " x "
            + std::to_string(bitmap.height) + " pixels is too large for a bitmap file.");

    std::vector<uint8_t> out(fileBytes, 0);
    uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(fileBytes));
    Put32(h + 10, static_cast<uint32_t>(FileHeaderSize + InfoHeaderSize));
    uint8_t* info = h + FileHeaderSize;
    Put32(info, InfoHeaderSize);
    Put32(info + 4, static_cast<uint32_t>(bitmap.width));
    Put32(info + 8, static_cast<uint32_t>(bitmap.height)); // positive: bottom-up rows
    Put16(info + 12, 1);
    Put16(info + 14, 24);
    Put32(info + 16, BI_RGB);
    Put32(info + 20, static_cast<uint32_t>(imageBytes));

    uint8_t* rows = h + FileHeaderSize + InfoHeaderSize;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::size_t fileRow = static_cast<std::size_t>(bitmap.height - 1 - y);
        std::memcpy(rows + fileRow * stride, bitmap.ScanLine(y), rowBytes);
    }
    return out;
}

namespace {
// `file`, when given, holds the bytes at data and may be taken over as the
// bitmap's pixel buffer, sparing a second frame-sized allocation.
Bitmap Decode(const uint8_t* data, std::size_t size, const std::string& name, std::vector<uint8_t>* file)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        throw Exception("The file \"" + name + "\" is not a bitmap file.");
    if (size < FileHeaderSize + 4)
        Damaged(name, "the file ends inside its header");

    const std::size_t headerSize = Get32(data + FileHeaderSize);
    if (headerSize != CoreHeaderSize && headerSize < InfoHeaderSize)
        Damaged(name, "its header size " + std::to_string(headerSize) + " is not a known one");
    if (headerSize > size - FileHeaderSize)
        Damaged(name, "the file ends inside its header");
    const uint8_t* info = data + FileHeaderSize;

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
        width = static_cast<int32_t>(Get32(info + 4));
        height = static_cast<int32_t>(Get32(info + 8));
        planes = Get16(info + 12);
        bitCount = Get16(info + 14);
        compression = Get32(info + 16);
        colorsUsed = Get32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown)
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

    // Bit-field masks follow a 40-byte header, or sit inside a longer one.
    std::size_t afterHeader = FileHeaderSize + headerSize;
    FieldMasks masks;
    if (bitCount == 16)
        masks = { 0x7C00, 0x03E0, 0x001F };
    else if (bitCount == 32)
        masks = { 0x00FF0000, 0x0000FF00, 0x000000FF };
    if (bitFields) {
        const std::size_t maskAt = FileHeaderSize + InfoHeaderSize;
        if (headerSize == InfoHeaderSize)
            afterHeader += compression == BI_ALPHABITFIELDS ? 16 : 12;
        if (maskAt + 12 > size)
            Damaged(name, "the file ends inside its colour masks");
        masks = { Get32(data + maskAt), Get32(data + maskAt + 4), Get32(data + maskAt + 8) };
    }

    std::vector<BgrColor> palette;
    if (bitCount <= 8) {
        const std::size_t most = std::size_t { 1 } << bitCount;
        const std::size_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
        if (afterHeader > size || count * paletteEntryBytes > size - afterHeader)
            Damaged(name, "the file ends inside its palette");
        palette.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + afterHeader + i * paletteEntryBytes;
            palette[i] = { e[0], e[1], e[2] };
        }
        afterHeader += count * paletteEntryBytes;
    }

    std::size_t offset = Get32(data + 10);
    if (offset == 0) // some writers leave it out; the rows then follow the palette
        offset = afterHeader;
    if (offset > size)
        Damaged(name, "its pixel data starts past the end of the file");

    const uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    const uint64_t needed = stride * static_cast<uint64_t>(height);
    if (needed > size - offset)
        Damaged(name,
            "the file is truncated (" + std::to_string(size - offset) + " bytes of pixels for "
                + std::to_string(needed) + ")");

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (w == 0 || h == 0)
        return Bitmap(w, h, bitCount <= 8 ? PixelFormat::pf8bit : PixelFormat::pf24bit);
    const uint8_t* pixels = data + offset;
    auto fileRow = [&](int y) {
        const uint64_t row = topDown ? static_cast<uint64_t>(y) : static_cast<uint64_t>(h - 1 - y);
        return pixels + row * stride;
    };

    const bool plain32
        = bitCount == 32 && masks.red == 0x00FF0000 && masks.green == 0x0000FF00 && masks.blue == 0x000000FF;
    if (bitCount == 24 || plain32) {
        Bitmap bitmap;
        bitmap.format = bitCount == 24 ? PixelFormat::pf24bit : PixelFormat::pf32bit;
        bitmap.width = w;
        bitmap.height = h;
        if (file && stride == bitmap.RowBytes()) {
            // Rows without padding: drop the headers, then put the rows top-down in place.
            std::vector<uint8_t> pixels = std::move(*file);
            pixels.erase(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(offset));
            pixels.resize(static_cast<std::size_t>(needed));
            if (!topDown) {
                const std::size_t rowBytes = bitmap.RowBytes();
                std::vector<uint8_t> spare(rowBytes);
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
        bitmap = Bitmap(w, h, bitmap.format);
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap.ScanLine(y), fileRow(y), bitmap.RowBytes());
        return bitmap;
    }
    if (bitCount <= 8) {
        Bitmap bitmap(w, h, PixelFormat::pf8bit);
        bitmap.palette = std::move(palette);
        const unsigned perByte = 8 / bitCount;
        const unsigned valueMask = (1u << bitCount) - 1;
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = fileRow(y);
            uint8_t* out = bitmap.ScanLine(y);
            if (bitCount == 8) {
                std::memcpy(out, in, static_cast<std::size_t>(w));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const unsigned shift = 8 - bitCount * (1 + static_cast<unsigned>(x) % perByte);
                out[x] = static_cast<uint8_t>((in[static_cast<unsigned>(x) / perByte] >> shift) & valueMask);
            }
        }
        return bitmap;
    }

    // 16-bit files and 32-bit files with other masks: through the masks to 24 bits.
    const Channel red(masks.red), green(masks.green), blue(masks.blue);
    Bitmap bitmap(w, h, PixelFormat::pf24bit);
    const std::size_t bytesPerPixel = bitCount / 8;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = fileRow(y);
        uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = in + static_cast<std::size_t>(x) * bytesPerPixel;
            const uint32_t v = bitCount == 16 ? Get16(p) : Get32(p);
            out[3 * x] = blue(v);
            out[3 * x + 1] = green(v);
            out[3 * x + 2] = red(v);
        }
    }
    return bitmap;
}

} // namespace

Bitmap DecodeBitmapFile(const uint8_t* data, std::size_t size, const std::string& name)
{
    return Decode(data, size, name, nullptr);
}

void WriteBitmapFile(const std::string& path, const Bitmap& bitmap)
{
    const std::vector<uint8_t> bytes = EncodeBitmapFile(bitmap);
    WriteFileBytes(path, bytes.data(), bytes.size());
}

Bitmap ReadBitmapFile(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    return Decode(bytes.data(), bytes.size(), path, &bytes);
}
