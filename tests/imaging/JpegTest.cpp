#include "imaging/Jpeg.h"

#include "FileBytes.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "TestPictures.h"
#include "imaging/BitmapFile.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace imagingtest;

namespace {
std::string Cjpeg(int quality, const std::string& in, const std::string& out)
{
    return "cjpeg -quality " + std::to_string(quality) + " -baseline -outfile " + Quoted(out) + " "
        + Quoted(in);
}

// Our encoder must write the very bytes that cjpeg writes for the same pixels,
// whether cjpeg reads them from a PPM or from the bitmap file we write.
TEST(Jpeg, EncodingEqualsCjpegByteForByte)
{
    ScratchFolder folder;
    struct Case {
        int width, height, quality;
        bool scene;
    };
    for (const Case& c : { Case { 17, 13, 1, false }, Case { 17, 13, 50, false }, Case { 33, 9, 100, false },
             Case { 1, 1, 75, false }, Case { 320, 240, 85, true }, Case { 352, 288, 10, true },
             Case { 160, 120, 95, true }, Case { 641, 479, 85, true } }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " quality "
            + std::to_string(c.quality));
        const Bitmap bitmap = c.scene ? ScenePicture(c.width, c.height)
                                      : RandomBitmap(c.width, c.height, static_cast<uint32_t>(c.quality));
        const std::vector<uint8_t> ours = EncodeJpeg(bitmap, c.quality);

        WritePpm(folder.File("in.ppm"), bitmap);
        RunCommand(Cjpeg(c.quality, folder.File("in.ppm"), folder.File("ppm.jpg")));
        EXPECT_EQ(ours, ReadBytes(folder.File("ppm.jpg")));

        WriteBitmapFile(folder.File("in.bmp"), bitmap);
        RunCommand(Cjpeg(c.quality, folder.File("in.bmp"), folder.File("bmp.jpg")));
        EXPECT_EQ(ours, ReadBytes(folder.File("bmp.jpg")));
    }
}

TEST(Jpeg, OtherFormsAreEncodedFromTheirTwentyFourBitPixels)
{
    Bitmap wide(9, 5, PixelFormat::pf32bit);
    const Bitmap colours = RandomBitmap(9, 5, 3);
    for (std::size_t i = 0; i < 45; ++i) {
        for (int c = 0; c < 3; ++c)
            wide.pixels[4 * i + c] = colours.pixels[3 * i + c];
        wide.pixels[4 * i + 3] = 0xAB;
    }
    EXPECT_EQ(EncodeJpeg(wide, 80), EncodeJpeg(colours, 80));
}

TEST(Jpeg, BitmapWithoutPixelsGivesAnEmptyFile)
{
    ScratchFolder folder;
    for (const auto& [width, height] : { std::pair { 0, 0 }, { 80, 0 }, { 0, 60 } }) {
        const Bitmap empty(width, height);
        EXPECT_TRUE(EncodeJpeg(empty, 85).empty());
        const std::string path = folder.File("vimage_0001.jpg");
        WriteBytes(path, { 1, 2, 3 }); // an earlier file is replaced
        WriteJpegFile(path, empty, 85);
        EXPECT_TRUE(ReadBytes(path).empty());
    }
}

TEST(Jpeg, WrittenFileHoldsTheEncodedBytes)
{
    ScratchFolder folder;
    const Bitmap bitmap = ScenePicture(64, 48);
    WriteJpegFile(folder.File("image.jpg"), bitmap, 60);
    EXPECT_EQ(ReadBytes(folder.File("image.jpg")), EncodeJpeg(bitmap, 60));
    EXPECT_THROW(WriteJpegFile(folder.File("missing/image.jpg"), bitmap, 60), Exception);
}

// Decoding must give djpeg's pixels (same library, same default settings).
TEST(Jpeg, DecodingGivesTheSamePixelsAsDjpeg)
{
    ScratchFolder folder;
    WritePpm(folder.File("scene.ppm"), ScenePicture(97, 61));
    // A night scene: black below its first rows. An arithmetic encoder leaves
    // out the zero bytes that end its data, so the decoder meets the end marker
    // rows before the last one and goes on with zero bits, as the coding means.
    Bitmap night = ScenePicture(64, 200);
    std::fill(night.pixels.begin() + 16 * static_cast<std::ptrdiff_t>(night.RowBytes()), night.pixels.end(), 0);
    WritePpm(folder.File("night.ppm"), night);
    struct Case {
        const char* what;
        std::string options;
        const char* picture = "scene.ppm";
    };
    for (const Case& c : { Case { "colour", "-quality 90" }, Case { "greyscale", "-quality 70 -grayscale" },
             Case { "progressive", "-quality 80 -progressive" },
             Case { "subsampled 4:2:2", "-quality 75 -sample 2x1" },
             Case { "arithmetic", "-quality 85 -arithmetic" },
             Case { "arithmetic, a restart every row of blocks", "-quality 85 -arithmetic -restart 1" },
             Case { "arithmetic greyscale", "-quality 85 -arithmetic -grayscale" },
             Case { "arithmetic progressive", "-quality 85 -arithmetic -progressive" },
             Case { "night, baseline", "-quality 85", "night.ppm" },
             Case { "night, arithmetic", "-quality 85 -arithmetic", "night.ppm" },
             Case { "night, arithmetic greyscale", "-quality 85 -arithmetic -grayscale", "night.ppm" },
             Case { "night, arithmetic progressive", "-quality 85 -arithmetic -progressive", "night.ppm" } }) {
        SCOPED_TRACE(c.what);
        const std::string jpg = folder.File("picture.jpg");
        RunCommand("cjpeg " + c.options + " -outfile " + Quoted(jpg) + " " + Quoted(folder.File(c.picture)));
        RunCommand("djpeg -pnm -outfile " + Quoted(folder.File("out.pnm")) + " " + Quoted(jpg));

        const Bitmap decoded = DecodeJpegFile(jpg);
        EXPECT_EQ(decoded.format, PixelFormat::pf24bit);
        const Bitmap expected = BitmapOf(ReadPnmFile(folder.File("out.pnm")));
        EXPECT_EQ(decoded.width, expected.width);
        EXPECT_EQ(decoded.height, expected.height);
        EXPECT_EQ(decoded.pixels, expected.pixels);
    }
}

// Huffman-coded data that ends early (cut, then the end marker) is refused
// with libjpeg's warning, which would otherwise make up the missing rows.
TEST(Jpeg, HuffmanCodedDataEndingEarlyIsRefused)
{
    ScratchFolder folder;
    WritePpm(folder.File("in.ppm"), ScenePicture(97, 61));
    for (const char* options : { "-baseline", "-baseline -restart 1", "-grayscale" }) {
        SCOPED_TRACE(options);
        const std::string jpg = folder.File("picture.jpg");
        RunCommand("cjpeg -quality 85 " + std::string(options) + " -outfile " + Quoted(jpg) + " "
            + Quoted(folder.File("in.ppm")));
        std::vector<uint8_t> bytes = ReadBytes(jpg);
        std::size_t scan = 0;
        while (scan + 1 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA))
            ++scan;
        ASSERT_LT(scan + 1, bytes.size()) << "no start of scan";
        bytes.resize(scan + (bytes.size() - scan) / 2);
        bytes.insert(bytes.end(), { 0xFF, 0xD9 });
        try {
            DecodeJpeg(bytes.data(), bytes.size(), "cut.jpg");
            ADD_FAILURE() << "decoded";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()), "JPEG \"cut.jpg\": Corrupt JPEG data: premature end of data segment.");
        }
    }
}

// The JPEG bytes with the size in their frame header changed.
std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> bytes, int width, int height)
{
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
        const uint8_t marker = bytes[at + 1];
        if (bytes[at] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            bytes[at + 5] = static_cast<uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<uint8_t>(height);
            bytes[at + 7] = static_cast<uint8_t>(width >> 8);
            bytes[at + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// A picture of more pixels than the bound is refused from its frame header,
// before libjpeg takes any memory for it: a few hundred arithmetic-coded bytes
// claiming 8216 x 8208 pixels (found by the fuzzer) took seconds and 200 MB.
TEST(Jpeg, PictureOverThePixelBoundIsRefusedFromItsHeader)
{
    ScratchFolder folder;
    WritePpm(folder.File("in.ppm"), ScenePicture(97, 61));
    struct Case {
        const char* options;
        int width, height;
    };
    for (const Case& c : { Case { "-arithmetic", 8216, 8208 }, Case { "-arithmetic -progressive", 8193, 8192 },
             Case { "-progressive", 65500, 65500 }, Case { "-baseline", 65500, 1025 } }) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string jpg = folder.File("picture.jpg");
        RunCommand("cjpeg -quality 85 " + std::string(c.options) + " -outfile " + Quoted(jpg) + " "
            + Quoted(folder.File("in.ppm")));
        const std::vector<uint8_t> claiming = ClaimingSize(ReadBytes(jpg), c.width, c.height);
        try {
            DecodeJpeg(claiming.data(), claiming.size(), "big.jpg");
            ADD_FAILURE() << "decoded";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()),
                "JPEG \"big.jpg\": the picture of " + std::to_string(c.width) + " x " + std::to_string(c.height)
                    + " pixels is larger than the largest read (67108864 pixels).");
        }
    }

    // The bound counts pixels, whatever the shape: 97 x 61 is 5917.
    const std::vector<uint8_t> bytes = EncodeJpeg(ScenePicture(97, 61), 85);
    EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), "scene.jpg", 5917).width, 97);
    EXPECT_THROW(DecodeJpeg(bytes.data(), bytes.size(), "scene.jpg", 5916), Exception);
}

TEST(Jpeg, OurEncodingDecodesCloseToTheOriginal)
{
    const Bitmap bitmap = ScenePicture(80, 60);
    const std::vector<uint8_t> bytes = EncodeJpeg(bitmap, 100);
    const Bitmap back = DecodeJpeg(bytes.data(), bytes.size());
    ASSERT_EQ(back.pixels.size(), bitmap.pixels.size());
    long total = 0;
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        total += std::abs(back.pixels[i] - bitmap.pixels[i]);
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(bitmap.pixels.size()), 2.0);
}

// A damaged file throws libjpeg's own message; libjpeg never ends the process
// and never hands back made-up pixels.
TEST(Jpeg, DamagedFilesGiveLibjpegsMessage)
{
    ScratchFolder folder;
    const std::vector<uint8_t> good = EncodeJpeg(ScenePicture(64, 48), 85);
    std::vector<uint8_t> twelveBits = good;
    for (std::size_t i = 2; i + 4 < twelveBits.size(); ++i) {
        if (twelveBits[i] == 0xFF && twelveBits[i + 1] == 0xC0) { // start of frame: length, then precision
            twelveBits[i + 4] = 12;
            break;
        }
    }
    std::vector<uint8_t> badMarker = good;
    badMarker[2] = 0x12; // no longer a marker after the start of image

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    for (const Case& c : {
             Case { "empty", {}, "the file is empty" },
             Case { "not a JPEG", { 'B', 'M', 1, 2, 3, 4 }, "Not a JPEG file" },
             Case { "only the start", { good.begin(), good.begin() + 2 }, "" },
             Case { "cut in the header", { good.begin(), good.begin() + 100 }, "" },
             Case { "cut in the data",
                 { good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2) },
                 "Premature end of JPEG file" },
             Case { "12-bit samples", twelveBits, "Unsupported JPEG data precision 12" },
             Case { "bad marker", badMarker, "" },
         }) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("image_0001.jpg");
        WriteBytes(path, c.bytes);
        try {
            DecodeJpegFile(path);
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            EXPECT_GT(text.size(), path.size() + 12) << text;
        }
    }
    EXPECT_THROW(DecodeJpegFile(folder.File("none.jpg")), Exception);
}

// A header that claims a picture of 8000 x 8000 pixels (within the bound)
// over the data of a small one must fail on the missing data, without first
// taking the 192 MB such a picture would need.
TEST(Jpeg, DamagedSizeDoesNotTakeTheMemoryItClaims)
{
    const std::vector<uint8_t> bytes = ClaimingSize(EncodeJpeg(ScenePicture(64, 48), 85), 8000, 8000);
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    try {
        DecodeJpeg(bytes.data(), bytes.size(), "big.jpg");
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Corrupt JPEG data"), std::string::npos) << error.what();
    }
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes taken at the peak";
}

TEST(Jpeg, EncoderErrorsBecomeExceptions)
{
    // libjpeg refuses pictures wider than 65500 pixels with its own message.
    const Bitmap tooWide(70000, 1);
    try {
        EncodeJpeg(tooWide, 85);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Maximum supported image dimension"), std::string::npos)
            << error.what();
    }
}
} // namespace
