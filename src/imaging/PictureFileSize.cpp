/*
 * Works out, from the headers alone, an upper bound for the size of a picture file. The bitmap
 * side reads the headers once and computes from their fields. The JPEG side walks from marker to
 * marker through a WindowedReader until it meets a frame header, whose blocks JpegBlocks counts.
 * The final bounds are put together with Add and Multiply, which stop at Unbounded, so a huge
 * claim cannot wrap round to a small bound.
 */
#include "imaging/PictureFileSize.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {
constexpr std::uint64_t Unbounded = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    // Compared by subtraction, because a + b may itself have wrapped.
    return a > Unbounded - b ? Unbounded : a + b;
}

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > Unbounded / b ? Unbounded : a * b;
}

std::uint32_t Get16Le(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32Le(const std::uint8_t* p)
{
    return Get16Le(p) | (Get16Le(p + 2) << 16);
}

std::uint32_t Get16Be(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>((p[0] << 8) | p[1]);
}

// The file's bytes a window at a time, so that walking many small JPEG
// segments costs one read per window, not one per segment.
class WindowedReader {
public:
    explicit WindowedReader(const ReadAt& readAt)
        : readAt(readAt)
    {
    }

    // The bytes at offset, count of them (at most a window), or none when the
    // file ends before.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count)
    {
        // A miss refills the window from offset on and overwrites what earlier pointers show, so
        // callers copy their values out before the next call.
        if (offset < start || offset + count > start + filled) {
            start = offset;
            filled = readAt(offset, window.data(), window.size());
        }
        return offset + count <= start + filled ? window.data() + (offset - start) : nullptr;
    }

private:
    const ReadAt& readAt;
    std::vector<std::uint8_t> window = std::vector<std::uint8_t>(64 * 1024);
    std::uint64_t start = 0;
    std::size_t filled = 0;
};

constexpr std::uint64_t FileHeaderBytes = 14;
constexpr std::uint64_t LongestInfoHeaderBytes = 124; // BITMAPV5HEADER
constexpr std::uint64_t MaskBytes = 16;
constexpr std::uint64_t LargestPaletteBytes = 256 * 4;

std::uint64_t BitmapSizeFromHeaders(const std::uint8_t* head, std::size_t count)
{
    // The 54 bytes cover every field read below except the profile size; the 0 leaves the caller
    // with SmallFileBytes alone.
    if (count < FileHeaderBytes + 40 || head[0] != 'B' || head[1] != 'M')
        return 0;
    const std::uint8_t* info = head + FileHeaderBytes;
    const std::uint32_t infoBytes = Get32Le(info);
    std::uint64_t width = 0, height = 0, bitCount = 0, profileBytes = 0;
    if (infoBytes == 12) {
        width = Get16Le(info + 4);
        height = Get16Le(info + 6);
        bitCount = Get16Le(info + 10);
    } else {
        const auto signedWidth = static_cast<std::int32_t>(Get32Le(info + 4));
        const auto signedHeight = static_cast<std::int32_t>(Get32Le(info + 8));
        width = signedWidth < 0 ? 0 : static_cast<std::uint64_t>(signedWidth);
        // A negative height marks rows stored top-down. It is widened before the negation, so
        // -2147483648 gives 2147483648 instead of overflowing.
        height = signedHeight < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(signedHeight))
                                  : static_cast<std::uint64_t>(signedHeight);
        bitCount = Get16Le(info + 14);
        if (infoBytes >= LongestInfoHeaderBytes && count >= FileHeaderBytes + LongestInfoHeaderBytes)
            profileBytes = Get32Le(info + 116);
    }
    // Rows are padded to whole groups of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 groups, 16 bytes.
    const std::uint64_t stride = Add(Multiply(width, bitCount), 31) / 32 * 4;
    std::uint64_t size = FileHeaderBytes + LongestInfoHeaderBytes + MaskBytes + LargestPaletteBytes;
    size = Add(size, profileBytes);
    return Add(size, Multiply(stride, height));
}

// The blocks of the frame whose header (after its marker) is at offset; 0 when
// it cannot be read or has no height.
std::uint64_t JpegBlocks(WindowedReader& file, std::uint64_t offset)
{
    // The offset is that of the segment's length field, so two length bytes and the sample
    // precision come before the height.
    const std::uint8_t* frame = file.At(offset, 8);
    if (frame == nullptr)
        return 0;
    const std::uint64_t height = Get16Be(frame + 3);
    const std::uint64_t width = Get16Be(frame + 5);
    const unsigned components = frame[7];
    const std::uint8_t* sampling = file.At(offset + 8, std::size_t { components } * 3);
    if (sampling == nullptr || components == 0)
        return 0;
    std::uint64_t maxH = 1, maxV = 1, blocksPerMcu = 0;
    for (unsigned c = 0; c < components; ++c) {
        // The horizontal factor is in the high four bits, the vertical one in the low four; a
        // damaged 0 counts as 1.
        const std::uint64_t h = std::max(sampling[3 * c + 1] >> 4, 1);
        const std::uint64_t v = std::max(sampling[3 * c + 1] & 15, 1);
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
        blocksPerMcu += h * v;
    }
    // Partial MCUs count as whole ones. For 1920 x 1080 with factors 2x2, 1x1 and 1x1, an MCU is
    // 16 x 16 pixels with 6 blocks: 120 * 68 * 6 = 48960 blocks.
    const std::uint64_t mcusAcross = (width + 8 * maxH - 1) / (8 * maxH);
    const std::uint64_t mcusDown = (height + 8 * maxV - 1) / (8 * maxV);
    return mcusAcross * mcusDown * blocksPerMcu;
}
} // namespace

std::uint64_t LargestBitmapFileSize(const ReadAt& readAt, std::uint64_t)
{
    std::array<std::uint8_t, FileHeaderBytes + LongestInfoHeaderBytes> head {};
    const std::size_t count = readAt(0, head.data(), head.size());
    return std::max(SmallFileBytes, Add(BitmapSizeFromHeaders(head.data(), count), SmallFileBytes));
}

std::uint64_t LargestJpegFileSize(const ReadAt& readAt, std::uint64_t fileSize)
{
    WindowedReader file(readAt);
    const std::uint8_t* start = file.At(0, 2);
    if (start == nullptr || start[0] != 0xFF || start[1] != 0xD8)
        return SmallFileBytes;
    // Segment by segment up to the frame header (SOF0 to SOF15 but DHT, JPG
    // and DAC); a file without one (a start of scan or the file's end before
    // it) justifies nothing beyond SmallFileBytes.
    std::uint64_t offset = 2;
    while (offset < fileSize) {
        const std::uint8_t* marker = file.At(offset, 2);
        if (marker == nullptr || marker[0] != 0xFF)
            break;
        const std::uint8_t code = marker[1];
        if (code == 0xFF) { // fill byte
            // Only one byte is passed, since the second 0xFF may itself begin the marker.
            ++offset;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) { // no length follows
            offset += 2;
            continue;
        }
        if (code == 0xDA || code == 0xD9)
            break;
        const std::uint8_t* length = file.At(offset + 2, 2);
        if (length == nullptr)
            break;
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            const std::uint64_t blocks = JpegBlocks(file, offset + 2);
            return Add(Add(offset, Multiply(blocks, MaxJpegBytesPerBlock)), SmallFileBytes);
        }
        // The length counts its own two bytes but not the marker's; even a damaged length of 0
        // moves on by 2, so the walk ends.
        offset += 2 + Get16Be(length);
    }
    return SmallFileBytes;
}
