/*
 * Checks the bitmap in memory: its size and row layout, the refusal of impossible sizes, and the
 * conversion of each pixel format to 24 bits in place. The fields are public, so several tests
 * build a valid bitmap and then change a field or the buffer by hand, reaching states the
 * constructor does not produce. CheckLayout and ConvertTo24Bit must then throw before any pixel is
 * touched.
 */
#include "imaging/Bitmap.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace {
// Rows in memory have no padding: 5 pixels of 24 bits take 15 bytes, not the 16 they take in a
// file. A row keeps its length even when there are no rows, as in the 7 x 0 case.
TEST(Bitmap, NewBitmapIsBlackWithRowsOfTheRightLength)
{
    struct Case {
        int width, height;
        PixelFormat format;
        std::size_t rowBytes;
    };
    for (const Case& c : { Case { 5, 3, PixelFormat::pf24bit, 15 }, Case { 5, 3, PixelFormat::pf32bit, 20 },
             Case { 5, 3, PixelFormat::pf8bit, 5 }, Case { 0, 7, PixelFormat::pf24bit, 0 },
             Case { 7, 0, PixelFormat::pf24bit, 21 } }) {
        const Bitmap bitmap(c.width, c.height, c.format);
        EXPECT_EQ(bitmap.RowBytes(), c.rowBytes);
        EXPECT_EQ(bitmap.pixels.size(), c.rowBytes * static_cast<std::size_t>(c.height));
        EXPECT_EQ(bitmap.Empty(), c.width == 0 || c.height == 0);
        for (uint8_t byte : bitmap.pixels)
            ASSERT_EQ(byte, 0);
        EXPECT_NO_THROW(bitmap.CheckLayout());
    }
}

TEST(Bitmap, RowStartsFollowTheRowsTopDown)
{
    Bitmap bitmap(4, 3);
    const std::vector<uint8_t*> rows = bitmap.RowStarts();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], bitmap.pixels.data());
    // Two rows of 4 x 3 = 12 bytes lie before the third.
    EXPECT_EQ(rows[2], bitmap.pixels.data() + 24);
    EXPECT_EQ(rows[1], bitmap.ScanLine(1));
}

TEST(Bitmap, NegativeSizeOrBufferOfTheWrongSizeIsRefused)
{
    EXPECT_THROW(Bitmap(-1, 4), Exception);
    EXPECT_THROW(Bitmap(4, -1), Exception);
    // More bytes than memory can address: a clear error, not std::length_error.
    EXPECT_THROW(Bitmap(2000000000, 2000000000, PixelFormat::pf32bit), Exception);

    Bitmap bitmap(4, 3);
    // 35 bytes are left of the 36 that 4 x 3 pixels need.
    bitmap.pixels.pop_back();
    EXPECT_THROW(bitmap.CheckLayout(), Exception);
    Bitmap bitmap32(2, 2, PixelFormat::pf32bit);
    bitmap32.format = PixelFormat::pf24bit; // the buffer still holds 4 bytes a pixel
    // A buffer that is too long is refused like one that is too short: 16 bytes are there, and 2 x
    // 2 pixels of 24 bits need 12.
    EXPECT_THROW(bitmap32.CheckLayout(), Exception);
}

// 65536 x 65536 x 4 bytes is 2^34: on a 32-bit processor that wraps to 0 in a
// size_t, which must not pass for the size of an empty buffer.
TEST(Bitmap, FieldsClaimingMoreThanMemoryCanAddressAreRefused)
{
    Bitmap bitmap;
    // Set field by field, since the constructor would try to allocate the pixels; the buffer stays
    // empty.
    bitmap.width = 65536;
    bitmap.height = 65536;
    bitmap.format = PixelFormat::pf32bit;
    EXPECT_THROW(bitmap.CheckLayout(), Exception);
}

TEST(Bitmap, ThirtyTwoBitPixelsLoseTheirFourthByte)
{
    Bitmap bitmap(3, 2, PixelFormat::pf32bit);
    // Each byte holds its own index, so the result shows which were dropped: 3, 7, 11 and so on.
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        bitmap.pixels[i] = static_cast<uint8_t>(i);
    bitmap.ConvertTo24Bit();
    EXPECT_EQ(bitmap.format, PixelFormat::pf24bit);
    const std::vector<uint8_t> expected = { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22 };
    EXPECT_EQ(bitmap.pixels, expected);
}

TEST(Bitmap, PalettedPixelsAreLookedUpAndUnknownIndicesAreBlack)
{
    Bitmap bitmap(4, 1, PixelFormat::pf8bit);
    bitmap.palette = { { 10, 20, 30 }, { 40, 50, 60 } };
    // The palette has two colours, so 2 is the first index past its end and 255 the highest a byte
    // can hold.
    bitmap.pixels = { 1, 0, 2, 255 };
    bitmap.ConvertTo24Bit();
    EXPECT_EQ(bitmap.format, PixelFormat::pf24bit);
    // The pixels now hold the colours themselves, and a palette left behind would no longer
    // describe them.
    EXPECT_TRUE(bitmap.palette.empty());
    const std::vector<uint8_t> expected = { 40, 50, 60, 10, 20, 30, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(bitmap.pixels, expected);
}

TEST(Bitmap, TwentyFourBitBitmapIsLeftAsItIs)
{
    Bitmap bitmap(2, 2);
    bitmap.pixels = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    const std::vector<uint8_t> before = bitmap.pixels;
    bitmap.ConvertTo24Bit();
    EXPECT_EQ(bitmap.pixels, before);
}

TEST(Bitmap, ConvertingABitmapWithAShortBufferThrowsInsteadOfReadingPastIt)
{
    Bitmap bitmap(4, 4, PixelFormat::pf32bit);
    // 4 x 4 pixels of 32 bits need 64 bytes.
    bitmap.pixels.resize(10);
    EXPECT_THROW(bitmap.ConvertTo24Bit(), Exception);
}
} // namespace
