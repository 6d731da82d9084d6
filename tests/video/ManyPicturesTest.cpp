#include "VideoTestSupport.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"
#include "video/VideoCompilation.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From AddressSanitizer's allocator interface (sanitizer/allocator_interface.h,
// which the compiler's packages do not always install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace videotest;

namespace {
// The memory the process holds: its resident pages, or under AddressSanitizer
// (which keeps freed blocks aside for a while) the bytes allocated and not freed.
std::size_t MemoryInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}
} // namespace

// A folder of 10 000 pictures, image_0001.jpg to image_10000.jpg: every one
// becomes a frame (image_10000.jpg follows image_9999.jpg), and the memory held
// after 10 000 frames is what it was after 1 000: nothing is kept per picture
// beyond the AVI index's few bytes a frame.
TEST(ManyPictures, TenThousandPicturesInConstantMemory)
{
    constexpr int kCount = 10000;
    ScratchFolder folder;
    std::vector<std::vector<uint8_t>> variants;
    for (int step = 0; step < 3; ++step)
        variants.push_back(EncodeJpeg(ScenePicture(16, 16, step), 90));
    for (int n = 1; n <= kCount; ++n)
        WriteBytes(folder.File(NumberedName("image_", n)), variants[static_cast<std::size_t>(n % 3)]);

    TAVIRecorder recorder;
    recorder.OnChooseCompression = [] { return std::optional(FindAviCompressor("mjpeg")->defaults); };
    VideoCompilation compilation(recorder);
    int frames = 0;
    std::size_t memoryAt1000 = 0, memoryAtEnd = 0;
    std::string lastProgress;
    compilation.Events.OnProgress = [&](const std::string& text) {
        lastProgress = text;
        ++frames;
        if (frames == 1000)
            memoryAt1000 = MemoryInUse();
        if (frames == kCount)
            memoryAtEnd = MemoryInUse();
    };
    const VideoCompilation::Result result = compilation.Toggle(folder.Path().string(), 25);

    EXPECT_EQ(result.frames, kCount);
    EXPECT_EQ(lastProgress, "Image n° 10000");
    ASSERT_GT(memoryAt1000, 0u);
    EXPECT_LT(memoryAtEnd, memoryAt1000 + 1024 * 1024)
        << "after 1000 frames: " << memoryAt1000 << " bytes, after 10000: " << memoryAtEnd;
    const ProbedVideo video = ProbeVideo(folder.File("video.avi"));
    EXPECT_EQ(video.decodedFrames, kCount);
    EXPECT_EQ(video.width, 16);
}
