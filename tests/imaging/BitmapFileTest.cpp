/*
 * Checks writing and reading of bitmap files from both sides. Bitmaps go through the encoder and
 * are compared byte by byte, read back, or decoded by ffmpeg. In the other direction, the reader
 * gets files made by ffmpeg, and files built in memory by HandMadeFile, some with one field
 * overwritten or the end cut off. In-memory bytes reach the reader through Decode, while tests
 * that need a real path work in their own ScratchFolder. The tests share no state and can run in
 * any order, but two of them need ffmpeg to be runnable.
 */
#include "imaging/BitmapFile.h"

#include "FileBytes.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "TestPictures.h"
#include "platform/Exception.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace imagingtest;

namespace {
// Little-endian, as the format stores its numbers. Only the low 16 bits of v are kept, which lets
// Put32 pass its whole value for the low half. The vector must already reach at + 1, since nothing
// here grows it.
void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first: 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
// The top byte is widened to unsigned before its shift, because a byte promotes to int and 0x80 <<
// 24 does not fit in one. The other three bytes stay within the positive range.
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A bitmap file put together field by field: `extra` (masks, palette) follows
// the header, then the rows exactly as given.
std::vector<uint8_t> HandMadeFile(uint32_t headerSize, int32_t width, int32_t height, uint16_t bitCount,
    uint32_t compression, const std::vector<uint8_t>& extra, const std::vector<uint8_t>& rows)
{
    // The file header takes 14 bytes and the info header follows it. Everything starts as zero, so
    // a field not set below, such as the number of palette colours at 46, reads as 0.
    std::vector<uint8_t> b(14 + headerSize);
    b[0] = 'B';
    b[1] = 'M';
    // Where the rows start: with a 40-byte header and a 1024-byte palette this is 14 + 40 + 1024 =
    // 1078.
    Put32(b, 10, static_cast<uint32_t>(14 + headerSize + extra.size()));
    Put32(b, 14, headerSize);
    // The 12-byte header has 16-bit sizes and no compression field, so `compression` is ignored
    // for it and the later fields sit at other offsets.
    if (headerSize == 12) {
        Put16(b, 18, static_cast<uint32_t>(width));
        Put16(b, 20, static_cast<uint32_t>(height));
        Put16(b, 22, 1);
        Put16(b, 24, bitCount);
    } else {
        Put32(b, 18, static_cast<uint32_t>(width));
        // The cast keeps the bits of a negative height: -5 is stored as 0xFFFFFFFB, which marks a
        // file whose first row is the top one.
        Put32(b, 22, static_cast<uint32_t>(height));
        Put16(b, 26, 1);
        Put16(b, 28, bitCount);
        Put32(b, 30, compression);
    }
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), rows.begin(), rows.end());
    // The total size goes in last, once the masks or palette and the rows have been appended.
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

Bitmap Decode(const std::vector<uint8_t>& bytes)
{
    // An exactly sized copy, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    // The name given here is the one DamagedFilesGiveAClearError looks for in the error texts.
    return DecodeBitmapFile(exact.data(), exact.size(), "test.bmp");
}

TEST(BitmapFile, WrittenFileIsTwentyFourBitBottomUpWithPaddedRows)
{
    const Bitmap bitmap = RandomBitmap(5, 3, 1); // 15 bytes a row, padded to 16
    const std::vector<uint8_t> file = EncodeBitmapFile(bitmap);
    // 14 bytes of file header and 40 of info header, then three rows of 16: 102 bytes.
    ASSERT_EQ(file.size(), 54u + 3 * 16);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Get32(file, 2), file.size());
    EXPECT_EQ(Get32(file, 10), 54u);
    EXPECT_EQ(Get32(file, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Get32(file, 18)), 5);
    EXPECT_EQ(static_cast<int32_t>(Get32(file, 22)), 3);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(Get32(file, 30), 0u);
    // The size of the rows alone, padding included: 3 x 16.
    EXPECT_EQ(Get32(file, 34), 48u);
    for (int fileRow = 0; fileRow < 3; ++fileRow) {
        const uint8_t* row = &file[54 + 16 * static_cast<std::size_t>(fileRow)];
        EXPECT_EQ(std::memcmp(row, bitmap.ScanLine(2 - fileRow), 15), 0) << "file row " << fileRow;
        EXPECT_EQ(row[15], 0);
    }
}

// Widths 1, 2, 3 and 4 give rows of 3, 6, 9 and 12 bytes, and so every possible padding: 1, 2, 3
// and 0 bytes.
TEST(BitmapFile, WrittenFileReadsBackAndFfmpegSeesTheSamePixels)
{
    ScratchFolder folder;
    for (const auto& [width, height] :
        { std::pair { 1, 1 }, { 2, 3 }, { 3, 2 }, { 4, 4 }, { 8, 3 }, { 7, 5 }, { 640, 480 } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Bitmap bitmap = RandomBitmap(width, height, static_cast<uint32_t>(width * 31 + height));
        const std::string path = folder.File("frame.bmp");
        WriteBitmapFile(path, bitmap);

        const Bitmap back = ReadBitmapFile(path);
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_EQ(back.format, PixelFormat::pf24bit);
        EXPECT_EQ(back.pixels, bitmap.pixels);

        // Raw bgr24 output has top-down rows without padding, the same layout as Bitmap::pixels,
        // so the two buffers can be compared whole. The -y lets ffmpeg replace the output of the
        // previous size without asking.
        RunCommand("ffmpeg -v error -y -i " + Quoted(path) + " -f rawvideo -pix_fmt bgr24 "
            + Quoted(folder.File("raw")));
        EXPECT_EQ(ReadBytes(folder.File("raw")), bitmap.pixels);
    }
}

// The file is written from the bitmap's rows, gathered by the kernel in
// batches of at most IOV_MAX pieces: it holds exactly the encoded bytes, also
// for frames of more rows (and padding pieces) than one batch takes.
TEST(BitmapFile, TheWrittenFileHoldsExactlyTheEncodedBytes)
{
    ScratchFolder folder;
    // On Linux IOV_MAX is 1024, so the first three heights all need more than one batch. Width 7
    // has 21-byte rows with 3 bytes of padding, while 640 and 1920 need none.
    for (const auto& [width, height] : { std::pair { 7, 1200 }, { 640, 1100 }, { 1920, 1080 }, { 3, 1 } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Bitmap bitmap = RandomBitmap(width, height, static_cast<uint32_t>(width + height));
        const std::string path = folder.File("frame.bmp");
        WriteBitmapFile(path, bitmap);
        EXPECT_TRUE(ReadBytes(path) == EncodeBitmapFile(bitmap));
    }
}

// A picture without pixels is still a valid file with headers. A file of zero bytes is not, as
// MissingFileAndUnwritableFolderGiveErrorsNamingThePath checks.
TEST(BitmapFile, EmptyBitmapMakesAFileThatReadsBackEmpty)
{
    ScratchFolder folder;
    WriteBitmapFile(folder.File("empty.bmp"), Bitmap());
    const Bitmap back = ReadBitmapFile(folder.File("empty.bmp"));
    EXPECT_TRUE(back.Empty());
    EXPECT_TRUE(back.pixels.empty());
}

TEST(BitmapFile, OtherFormsAreWrittenAsTheirTwentyFourBitPixels)
{
    Bitmap paletted(3, 1, PixelFormat::pf8bit);
    paletted.palette = { { 1, 2, 3 }, { 4, 5, 6 } };
    paletted.pixels = { 1, 0, 1 };
    // Indices 1, 0, 1 are replaced by their palette colours on writing, so the palette does not
    // survive the round trip.
    const Bitmap back = Decode(EncodeBitmapFile(paletted));
    EXPECT_EQ(back.format, PixelFormat::pf24bit);
    EXPECT_EQ(back.pixels, (std::vector<uint8_t> { 4, 5, 6, 1, 2, 3, 4, 5, 6 }));
}

// Files written by ffmpeg in the forms a driver or another program may give;
// our pixels must equal what ffmpeg itself decodes from the same file.
TEST(BitmapFile, ReadsTheFormsThatFfmpegWrites)
{
    ScratchFolder folder;
    const Bitmap source = RandomBitmap(13, 7, 99);
    WritePpm(folder.File("in.ppm"), source);
    // ffmpeg widens 16-bit channels by shifting, we by scaling to 0..255 (so
    // that the brightest value is 255): those channels may differ below one
    // step of their own precision.
    struct Case {
        const char* pixelFormat;
        PixelFormat expected;
        // The largest difference allowed per byte. A full 5-bit channel, 31, is 248 when shifted
        // and 255 when scaled, 7 apart; a full 4-bit one, 15, is 240 against 255, 15 apart.
        int slack;
    };
    // The expected format is that of the bitmap in memory, not of the file: 16-bit files arrive as
    // 24-bit pixels, and gray and one-bit files as 8-bit indices with a palette.
    for (const Case& c :
        { Case { "bgr24", PixelFormat::pf24bit, 0 }, Case { "bgra", PixelFormat::pf32bit, 0 },
            Case { "rgb565", PixelFormat::pf24bit, 7 }, Case { "rgb555", PixelFormat::pf24bit, 7 },
            Case { "rgb444", PixelFormat::pf24bit, 15 }, Case { "pal8", PixelFormat::pf8bit, 0 },
            Case { "gray", PixelFormat::pf8bit, 0 }, Case { "monob", PixelFormat::pf8bit, 0 } }) {
        SCOPED_TRACE(c.pixelFormat);
        const std::string bmp = folder.File(std::string(c.pixelFormat) + ".bmp");
        RunCommand("ffmpeg -v error -y -i " + Quoted(folder.File("in.ppm")) + " -pix_fmt " + c.pixelFormat
            + " " + Quoted(bmp));
        // The reference is decoded from the bitmap file and not taken from the source picture,
        // because going to few bits or a palette has already changed the colours.
        RunCommand("ffmpeg -v error -y -i " + Quoted(bmp) + " -f rawvideo -pix_fmt bgr24 "
            + Quoted(folder.File("raw")));

        Bitmap ours = ReadBitmapFile(bmp);
        EXPECT_EQ(ours.format, c.expected);
        ASSERT_EQ(ours.width, 13);
        ASSERT_EQ(ours.height, 7);
        // Must follow the format check above, as it changes the format. It brings palettes and
        // 32-bit pixels to the bgr24 layout of the reference.
        ours.ConvertTo24Bit();
        const std::vector<uint8_t> theirs = ReadBytes(folder.File("raw"));
        // Stops the test on a size mismatch, so that the loop below can index both buffers by one
        // counter.
        ASSERT_EQ(ours.pixels.size(), theirs.size());
        for (std::size_t i = 0; i < theirs.size(); ++i)
            ASSERT_LE(std::abs(ours.pixels[i] - theirs[i]), c.slack) << "byte " << i;
    }
}

// With compression 0 a 16-bit pixel is 5-5-5; with 3 the masks after the header say where the
// channels lie. Scaling rounds to nearest: blue 16 of 31 in 0x8010 is 131.6 and gives 132. In
// 0x841F green is 32 of 63, 129.5 and so 130.
TEST(BitmapFile, SixteenBitChannelsAreScaledToTheFullRange)
{
    struct Case {
        uint32_t compression;
        std::vector<uint8_t> masks;
        uint16_t pixel;
        BgrColor expected;
    };
    // Three little-endian masks in the order red 0xF800, green 0x07E0, blue 0x001F.
    const std::vector<uint8_t> masks565 = { 0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 };
    for (const Case& c : { Case { 0, {}, 0x7FFF, { 255, 255, 255 } }, Case { 0, {}, 0x7C00, { 0, 0, 255 } },
             Case { 0, {}, 0x03E0, { 0, 255, 0 } }, Case { 0, {}, 0x0001, { 8, 0, 0 } },
             Case { 0, {}, 0x8010, { 132, 0, 0 } }, // the top bit is unused
             Case { 3, masks565, 0xF800, { 0, 0, 255 } }, Case { 3, masks565, 0x07E0, { 0, 255, 0 } },
             Case { 3, masks565, 0x0020, { 0, 4, 0 } }, Case { 3, masks565, 0x841F, { 255, 130, 132 } } }) {
        SCOPED_TRACE(c.pixel);
        // One pixel of two bytes, low byte first, and two bytes of padding to reach a multiple of
        // four.
        const std::vector<uint8_t> row
            = { static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8), 0, 0 };
        const Bitmap back = Decode(HandMadeFile(40, 1, 1, 16, c.compression, c.masks, row));
        ASSERT_EQ(back.pixels.size(), 3u);
        EXPECT_EQ((BgrColor { back.pixels[0], back.pixels[1], back.pixels[2] }), c.expected);
    }
}

TEST(BitmapFile, TopDownFileKeepsItsRowOrder)
{
    ScratchFolder folder;
    for (int width : { 6, 8 }) { // rows padded (18 bytes to 20) or not (24)
        const Bitmap bitmap = RandomBitmap(width, 5, 5);
        // Rounds the row up to a multiple of four: 18 + 3 = 21, 21 / 4 = 5, times 4 is 20.
        const std::size_t stride = (bitmap.RowBytes() + 3) / 4 * 4;
        std::vector<uint8_t> rows;
        for (int y = 0; y < 5; ++y) {
            rows.insert(rows.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.RowBytes());
            rows.resize(rows.size() + stride - bitmap.RowBytes(), 0);
        }
        // The negative height belongs to the file only. The bitmap read from it has height 5, and
        // its rows are in the order they were written.
        const std::vector<uint8_t> file = HandMadeFile(40, width, -5, 24, 0, {}, rows);
        EXPECT_EQ(Decode(file).pixels, bitmap.pixels) << width;
        // The same bytes are read from disk too, so that both ways of reading are held to the same
        // row order.
        WriteBytes(folder.File("top-down.bmp"), file);
        const Bitmap back = ReadBitmapFile(folder.File("top-down.bmp"));
        EXPECT_EQ(back.height, 5);
        EXPECT_EQ(back.pixels, bitmap.pixels) << width;
    }
}

TEST(BitmapFile, PalettedFilesOfOneFourAndEightBitsGiveTheirIndices)
{
    // Entries are blue, green, red and an unused fourth byte.
    const std::vector<uint8_t> palette = { 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0 };
    struct Case {
        uint32_t headerSize;
        uint16_t bitCount;
        std::vector<uint8_t> extra;
        std::vector<uint8_t> rows; // bottom-up, padded
        std::vector<uint8_t> indices; // top-down
    };
    const std::vector<uint8_t> corePalette = { 10, 20, 30, 40, 50, 60, 70, 80, 90 };
    // In the one-bit case the file's first byte, 10100, is the bottom row and so gives the last
    // five indices; 01011 from the second row comes first. In the 4-bit case 0x12 0x20 is the top
    // row 1, 2, 2, and its last nibble is padding.
    for (const Case& c : {
             // 5 x 2, 1 bit: first pixel in the high bit
             Case { 40, 1, palette, { 0b10100000, 0, 0, 0, 0b01011000, 0, 0, 0 },
                 { 0, 1, 0, 1, 1, 1, 0, 1, 0, 0 } },
             // 3 x 2, 4 bits: first pixel in the high nibble
             Case { 40, 4, palette, { 0x21, 0x00, 0, 0, 0x12, 0x20, 0, 0 }, { 1, 2, 2, 2, 1, 0 } },
             Case { 40, 8, palette, { 2, 1, 0, 0, 0, 0, 2, 0 }, { 0, 0, 2, 2, 1, 0 } },
             // the old 12-byte header, with 3-byte palette entries
             Case { 12, 8, corePalette, { 2, 1, 0, 0, 0, 0, 2, 0 }, { 0, 0, 2, 2, 1, 0 } },
         }) {
        SCOPED_TRACE("bits " + std::to_string(c.bitCount) + ", header " + std::to_string(c.headerSize));
        // Each case has two rows, so half the indices make one row: 10 give width 5, 6 give width
        // 3.
        const int width = static_cast<int>(c.indices.size() / 2);
        std::vector<uint8_t> extra = c.extra;
        // The colour count in the header is 0, which means a full palette of 2 to the power of the
        // bit count. The palette bytes must have exactly that length, or the rows would not match
        // it: here the three entries are cut to two, below they are filled up with black.
        if (c.bitCount == 1 && c.headerSize == 40)
            extra.resize(8); // two colours
        if (c.bitCount == 4 && c.headerSize == 40)
            extra.resize(16 * 4, 0);
        if (c.bitCount == 8 && c.headerSize == 40)
            extra.resize(256 * 4, 0);
        if (c.headerSize == 12)
            extra.resize(256 * 3, 0);
        const Bitmap back = Decode(HandMadeFile(c.headerSize, width, 2, c.bitCount, 0, extra, c.rows));
        EXPECT_EQ(back.format, PixelFormat::pf8bit);
        EXPECT_EQ(back.pixels, c.indices);
        ASSERT_GE(back.palette.size(), 2u);
        EXPECT_EQ(back.palette[0], (BgrColor { 10, 20, 30 }));
        EXPECT_EQ(back.palette[1], (BgrColor { 40, 50, 60 }));
    }
}

// Every fault of a file is an Exception that names the file and the fault,
// never a crash or a read outside the bytes (the sanitizer build watches).
TEST(BitmapFile, DamagedFilesGiveAClearError)
{
    std::vector<uint8_t> palette(256 * 4, 0);
    // 5 pixels pad to 8 bytes a row, so the file has 1078 bytes before the rows and 24 in them,
    // 1102 in all.
    const std::vector<uint8_t> good = HandMadeFile(40, 5, 3, 8, 0, palette, std::vector<uint8_t>(3 * 8, 1));
    // The undamaged file has to decode, or the errors below would not prove that the changed field
    // caused them.
    ASSERT_NO_THROW(Decode(good));

    struct Case {
        const char* what;
        std::size_t at;
        int width; // 2 or 4 bytes written at `at`
        uint32_t value;
        const char* message;
    };
    // Each case overwrites one field of the good file and leaves the rest valid. The most negative
    // height has no positive counterpart in 32 bits, so it cannot be negated like that of a
    // top-down file. A width of 0x7FFFFFFF pads to a row of 2^31 bytes, one more than a signed
    // 32-bit number holds.
    for (const Case& c : {
             Case { "signature", 0, 2, 0x5858, "is not a bitmap file" },
             Case { "header size 20", 14, 4, 20, "header size" },
             Case { "header size past the end", 14, 4, 100000, "ends inside its header" },
             Case { "negative width", 18, 4, static_cast<uint32_t>(-5), "width is negative" },
             Case { "zero planes", 26, 2, 0, "planes" },
             Case { "RLE compression", 30, 4, 1, "not supported: compression 1" },
             Case { "2 bits a pixel", 28, 2, 2, "not supported: 2 bits per pixel" },
             Case { "bit fields on 8 bits", 30, 4, 3, "bit fields" },
             Case { "rows start past the end", 10, 4, 5000, "starts past the end" },
             Case { "many rows", 22, 4, 100000, "truncated" },
             Case { "most negative height", 22, 4, 0x80000000u, "height is out of range" },
             Case { "huge width and height", 18, 4, 0x7FFFFFFF, "truncated" },
         }) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.width == 2)
            Put16(bad, c.at, c.value);
        else
            Put32(bad, c.at, c.value);
        try {
            Decode(bad);
            // Reached only when Decode returns normally.
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_NE(std::string(error.what()).find("test.bmp"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }

    std::vector<uint8_t> shortPalette = HandMadeFile(40, 5, 3, 8, 0, std::vector<uint8_t>(16, 0), {});
    Put32(shortPalette, 46, 0); // all 256 colours, but only 4 are there
    EXPECT_THROW(Decode(shortPalette), Exception);
}

// The longest cut leaves out a single byte. In the first two files that byte is only padding of
// the last row, and the reader must refuse the file even so. Length 0 is tried as well.
TEST(BitmapFile, EveryTruncationOfAFileGivesAnError)
{
    for (const std::vector<uint8_t>& file : { EncodeBitmapFile(RandomBitmap(7, 3, 8)),
             HandMadeFile(40, 5, 3, 8, 0, std::vector<uint8_t>(256 * 4, 0), std::vector<uint8_t>(24, 1)),
             HandMadeFile(40, 4, 2, 16, 3, { 0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 },
                 std::vector<uint8_t>(16, 7)) }) {
        ASSERT_NO_THROW(Decode(file));
        for (std::size_t length = 0; length < file.size(); ++length) {
            const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(Decode(part), Exception) << "length " << length;
        }
    }
}

TEST(BitmapFile, MissingFileAndUnwritableFolderGiveErrorsNamingThePath)
{
    ScratchFolder folder;
    const std::string missing = folder.File("none.bmp");
    try {
        ReadBitmapFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        // The message must hold both the path and the system's reason, so that a user can tell
        // which file failed and why.
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos) << error.what();
    }
    EXPECT_THROW(WriteBitmapFile(folder.File("no/such/folder/frame.bmp"), RandomBitmap(2, 2, 1)), Exception);
    EXPECT_THROW(ReadBitmapFile(folder.File("")), Exception); // a folder, not a file

    WriteBytes(folder.File("empty.bmp"), {});
    EXPECT_THROW(ReadBitmapFile(folder.File("empty.bmp")), Exception);
}

TEST(BitmapFile, WritingReplacesALongerEarlierFile)
{
    ScratchFolder folder;
    const std::string path = folder.File("image.bmp");
    WriteBitmapFile(path, RandomBitmap(64, 64, 1));
    const Bitmap small = RandomBitmap(3, 3, 2);
    WriteBitmapFile(path, small);
    // The first file has 54 + 64 x 192 = 12342 bytes and the second 90. Without truncation on
    // writing, the tail of the first would stay behind the new rows.
    EXPECT_EQ(ReadBytes(path).size(), 54u + 3 * 12);
    EXPECT_EQ(ReadBitmapFile(path).pixels, small.pixels);
}
} // namespace
