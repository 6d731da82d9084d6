/*
 * Walks a JPEG's marker segments from the start marker to the first scan and picks out the frame
 * header's size, precision and coding. Each step checks a segment's length against the data before
 * reading it, then jumps by that length to the next marker.
 */
#include "video/JpegFrameHeader.h"

namespace {
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;

int Read16(const uint8_t* p)
{
    // JPEG stores the high byte first: 0x02 0x80 gives 640.
    return (p[0] << 8) | p[1];
}

// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
} // namespace

std::optional<JpegFrameHeader> ReadJpegFrameHeader(const uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != kStartOfImage || data[size - 2] != 0xFF
        || data[size - 1] != kEndOfImage)
        return std::nullopt;
    std::optional<JpegFrameHeader> header;
    std::size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF)
            return std::nullopt;
        // Any number of 0xFF fill bytes may come before a marker.
        while (at < size && data[at] == 0xFF)
            ++at;
        // Leaves room for the marker byte and the two length bytes read next.
        if (at + 3 > size)
            return std::nullopt;
        const uint8_t marker = data[at++];
        // Every marker before the first scan carries a segment with its length.
        const int length = Read16(data + at);
        // The length counts its own two bytes, so 2 is the smallest valid value.
        if (length < 2 || at + static_cast<std::size_t>(length) > size)
            return std::nullopt;
        const uint8_t* segment = data + at + 2;
        if (IsFrameHeader(marker)) {
            // Eight is the two length bytes plus the six bytes read below.
            if (header || length < 8)
                return std::nullopt;
            JpegFrameHeader frame;
            frame.precision = segment[0];
            frame.height = Read16(segment + 1);
            frame.width = Read16(segment + 3);
            frame.components = segment[5];
            frame.sequentialHuffman = marker == 0xC0 || marker == 0xC1;
            header = frame;
        } else if (marker == kStartOfScan) {
            // Still empty when no frame header came before the scan, which refuses the file.
            return header;
        } else if (marker == kStartOfImage || marker == kEndOfImage || (marker >= 0xD0 && marker <= 0xD7)) {
            return std::nullopt;
        }
        at += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}
