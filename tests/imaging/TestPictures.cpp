/*
 * Makes pictures in memory and converts them to and from PNM data. Bitmap pixels are stored blue,
 * green, red, while PNM samples run red, green, blue, so both conversions reverse the channel
 * order.
 */
#include "TestPictures.h"

#include "FileBytes.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace imagingtest {
Bitmap RandomBitmap(int width, int height, uint32_t seed)
{
    Bitmap bitmap(width, height);
    std::mt19937 random(seed);
    // One draw per byte, keeping its low eight bits; the standard fixes mt19937's sequence, so a
    // seed gives the same bytes everywhere.
    for (uint8_t& byte : bitmap.pixels)
        byte = static_cast<uint8_t>(random());
    return bitmap;
}

Bitmap ScenePicture(int width, int height)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // For 100 x 100 the disc is centred at (60, 40) with radius 20.
            const double dx = x - width * 0.6, dy = y - height * 0.4;
            const bool disc = dx * dx + dy * dy < (height * 0.2) * (height * 0.2);
            row[3 * x] = static_cast<uint8_t>(disc ? 40 : 255 * x / std::max(1, width));
            row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 : 255 * y / std::max(1, height));
            // The sine keeps this between 28 and 228, within a byte.
            row[3 * x + 2] = static_cast<uint8_t>(disc ? 90 : 128 + 100 * std::sin(x * 0.05 + y * 0.03));
        }
    }
    return bitmap;
}

void WritePpm(const std::string& path, const Bitmap& bitmap)
{
    std::ostringstream header;
    header << "P6\n" << bitmap.width << ' ' << bitmap.height << "\n255\n";
    const std::string text = header.str();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.width; ++x) {
            bytes.push_back(row[3 * x + 2]);
            bytes.push_back(row[3 * x + 1]);
            bytes.push_back(row[3 * x]);
        }
    }
    WriteBytes(path, bytes);
}

Bitmap BitmapOf(const PnmPicture& picture)
{
    Bitmap bitmap(picture.width, picture.height);
    const int channels = picture.channels;
    // Treats rows as contiguous, pixel i starting at byte 3 * i; the cast widens the product
    // before it can overflow int.
    for (std::size_t i = 0; i < static_cast<std::size_t>(picture.width) * picture.height; ++i) {
        const uint8_t* p = &picture.samples[i * channels];
        // With any channel count but 3, the first sample fills all three bytes.
        bitmap.pixels[3 * i] = p[channels == 3 ? 2 : 0];
        bitmap.pixels[3 * i + 1] = p[channels == 3 ? 1 : 0];
        bitmap.pixels[3 * i + 2] = p[0];
    }
    return bitmap;
}
} // namespace imagingtest
