#include "PnmFile.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

namespace {
// Larger numbers are no size djpeg writes; refusing them keeps the products
// below from overflowing.
constexpr int LargestHeaderNumber = 1 << 20;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the blanks and the decimal number at `at`; -1 when there is none.
int HeaderNumber(std::string_view bytes, std::size_t& at)
{
    while (at < bytes.size() && IsBlank(bytes[at]))
        ++at;
    const std::size_t start = at;
    int value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value <= LargestHeaderNumber)
        value = value * 10 + (bytes[at++] - '0');
    return at == start || value > LargestHeaderNumber ? -1 : value;
}
} // namespace

int PnmPicture::Grey(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height || channels == 0
        || samples.size() != static_cast<std::size_t>(width) * height * channels)
        return -1;
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * channels;
    int sum = 0;
    for (int channel = 0; channel < channels; ++channel)
        sum += samples[at + channel];
    return sum / channels;
}

PnmPicture ParsePnm(std::string_view bytes, const std::string& origin)
{
    // "P6" or "P5", the width, the height and the largest sample value as
    // decimal numbers after blanks, then one blank before the samples.
    const int channels = bytes.starts_with("P6") ? 3 : bytes.starts_with("P5") ? 1 : 0;
    std::size_t at = 2;
    const int width = HeaderNumber(bytes, at);
    const int height = HeaderNumber(bytes, at);
    const int largest = HeaderNumber(bytes, at);
    if (channels == 0 || width < 0 || height < 0 || largest != 255 || at >= bytes.size()
        || !IsBlank(bytes[at])) {
        ADD_FAILURE() << origin << " holds no binary PNM picture of 8-bit samples";
        return {};
    }
    ++at;
    const std::size_t expected = static_cast<std::size_t>(width) * height * channels;
    const std::size_t found = bytes.size() - at;
    if (found != expected) {
        ADD_FAILURE() << origin << " holds " << found << " bytes of samples for a " << width << " x "
                      << height << " picture of " << channels << " channels";
        return {};
    }
    PnmPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return picture;
}

PnmPicture ReadPnmFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return ParsePnm(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}
