// A picture file larger than its own header justifies is refused before its
// bytes are read or allocated; files of the sizes their headers give, and small
// damaged ones (which get their decoder's own message), are read as before.

#include "imaging/PictureFileSize.h"

#include "FileBytes.h"
#include "ScratchFolder.h"
#include "TestPictures.h"
#include "imaging/BitmapFile.h"
#include "imaging/Jpeg.h"
#include "platform/Exception.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace imagingtest;

namespace {
long PeakKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Grows the file to `size` bytes with a hole, so that hundreds of megabytes
// cost no disk.
void GrowTo(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

ReadAt Over(const std::vector<uint8_t>& bytes)
{
    return [&bytes](std::uint64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
    };
}

enum class Kind { Bitmap, Jpeg };

struct TrailingCase {
    const char* name;
    Kind kind;
    off_t grownTo; // 0: the file as written
    bool refused;
};

void PrintTo(const TrailingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PictureFileSize : public testing::TestWithParam<TrailingCase> { };

TEST_P(PictureFileSize, ALargerFileThanItsHeaderJustifiesIsRefusedBeforeItIsRead)
{
    const TrailingCase& c = GetParam();
    ScratchFolder folder;
    const Bitmap picture = RandomBitmap(64, 48, 3);
    const std::string path = folder.File(c.kind == Kind::Bitmap ? "image.bmp" : "image_0001.jpg");
    if (c.kind == Kind::Bitmap)
        WriteBitmapFile(path, picture);
    else
        WriteJpegFile(path, picture, 85);
    if (c.grownTo != 0)
        GrowTo(path, c.grownTo);

    const auto read = [&] {
        if (c.kind == Kind::Bitmap)
            return ReadBitmapFile(path).width;
        return DecodeJpegFile(path).width;
    };
    const long peakBefore = PeakKilobytes();
    if (!c.refused) {
        EXPECT_EQ(read(), 64);
        return;
    }
    try {
        read();
        ADD_FAILURE() << "read";
    } catch (const Exception& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Le fichier \"" + path + "\" n'est pas lu : il fait " + std::to_string(c.grownTo)
                      + " octets, alors que son en-tête n'en justifie pas plus de "),
            std::string::npos)
            << text;
    }
    EXPECT_LT(PeakKilobytes() - peakBefore, 8 * 1024) << "kilobytes taken at the peak";
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureFileSize,
    testing::Values(TrailingCase { "bitmap as written", Kind::Bitmap, 0, false },
        TrailingCase { "bitmap with a few kilobytes appended", Kind::Bitmap, 9216 + 54 + 4096, false },
        TrailingCase { "bitmap of 64 x 48 in 300 MB", Kind::Bitmap, 300 * 1000 * 1000, true },
        TrailingCase { "bitmap one megabyte past its rows", Kind::Bitmap, 9216 + 54 + (1 << 20), true },
        TrailingCase { "JPEG as written", Kind::Jpeg, 0, false },
        TrailingCase { "JPEG of 64 x 48 in 300 MB", Kind::Jpeg, 300 * 1000 * 1000, true }));

// The bounds themselves, on headers put together by hand.
TEST(PictureFileSize, BoundsFollowTheHeaders)
{
    // A 24-bit bitmap of 1000 x 1000: its rows and headers, and the allowance.
    std::vector<uint8_t> bitmap = EncodeBitmapFile(Bitmap(1000, 1000));
    const std::uint64_t rows = 3000ULL * 1000;
    EXPECT_GE(LargestBitmapFileSize(Over(bitmap), bitmap.size()), bitmap.size());
    EXPECT_LE(
        LargestBitmapFileSize(Over(bitmap), bitmap.size()), rows + 14 + 124 + 16 + 1024 + SmallFileBytes);
    // A pixel offset of 3 GB that no header field accounts for justifies nothing.
    bitmap[10] = bitmap[11] = 0;
    bitmap[12] = 0;
    bitmap[13] = 0xC0;
    EXPECT_LT(LargestBitmapFileSize(Over(bitmap), bitmap.size()), rows + 2 * SmallFileBytes);
    // Width and height at their largest: no overflow, and a bound past any disk.
    bitmap[18] = bitmap[19] = bitmap[20] = 0xFF;
    bitmap[21] = 0x7F;
    bitmap[22] = bitmap[23] = bitmap[24] = 0xFF;
    bitmap[25] = 0x7F;
    EXPECT_GT(LargestBitmapFileSize(Over(bitmap), bitmap.size()), std::uint64_t { 1 } << 62);

    // Not a picture at all, or too short to tell: the small allowance only.
    const std::vector<uint8_t> garbage(100, 'x');
    EXPECT_EQ(LargestBitmapFileSize(Over(garbage), garbage.size()), SmallFileBytes);
    EXPECT_EQ(LargestJpegFileSize(Over(garbage), garbage.size()), SmallFileBytes);

    // A JPEG of 64 x 48 in 4:2:0: 4 x 3 MCUs of 6 blocks, after its markers.
    const std::vector<uint8_t> jpeg = EncodeJpeg(RandomBitmap(64, 48, 1), 85);
    const std::uint64_t largest = LargestJpegFileSize(Over(jpeg), jpeg.size());
    EXPECT_GE(largest, 72 * MaxJpegBytesPerBlock + SmallFileBytes);
    EXPECT_LE(largest, 72 * MaxJpegBytesPerBlock + SmallFileBytes + 1024);
    // A start of scan before any frame header: nothing justified.
    const std::vector<uint8_t> scanFirst { 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08 };
    EXPECT_EQ(LargestJpegFileSize(Over(scanFirst), scanFirst.size()), SmallFileBytes);
}
} // namespace
