// Run: build-*/bench/imaging/bench_imaging [--benchmark_filter=...]
//
// CompareFrames is measured against the cheapest thing that looks at every
// byte of both frames: a sum over both buffers, in the same run, at the same
// sizes. The JPEG encoder is measured beside the cjpeg program on the same
// frame (cjpeg's time includes starting the process and reading the PPM).

#include "imaging/BitmapFile.h"
#include "imaging/ChangedPixels.h"
#include "imaging/EmulatedArithmetic.h"
#include "imaging/Jpeg.h"
#include "imaging/PhotoWithArithmetic.h"
#include "imaging/photo.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// Benchmarks receive an index into this table as their "size" argument, not the dimensions, so a
// new entry is measured only once its index is added to the registrations below.
constexpr int Sizes[][2] = { { 640, 480 }, { 1920, 1080 } };
// The tolerance of sensitivity 191 (255 - 191).
constexpr int Tolerance = 64;

// A camera-like scene: gradients, a disc, some texture.
Bitmap Scene(int width, int height)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // The disc's centre lies at 60% of the width and 40% of the height, with a radius of
            // 20% of the height: at 640x480 that is (384, 192) and 96 pixels.
            const double dx = x - width * 0.6, dy = y - height * 0.4;
            const bool disc = dx * dx + dy * dy < (height * 0.2) * (height * 0.2);
            // A texture of 0 to 8 computed from the position alone, so that each call with the
            // same size gives the same scene. The unsigned constants make the arithmetic unsigned,
            // where overflow would wrap instead of being undefined.
            const int grain = static_cast<int>((x * 7919u + y * 104729u) % 9u);
            row[3 * x] = static_cast<uint8_t>(disc ? 40 + grain : 255 * x / width);
            row[3 * x + 1] = static_cast<uint8_t>(disc ? 200 - grain : 255 * y / height);
            // Channel 2 is red, the pixels being stored blue first. The sine keeps the value
            // between 28 and 228 and the grain adds at most 8, so the cast to a byte never wraps.
            row[3 * x + 2]
                = static_cast<uint8_t>(disc ? 90 : 128 + 100 * std::sin(x * 0.05 + y * 0.03) + grain);
        }
    }
    return bitmap;
}

// The scene and a copy where `percent` of the pixels, picked at random, had
// one random channel moved by 128, well past the tolerance.
std::pair<Bitmap, Bitmap> FramePair(int width, int height, int percent)
{
    Bitmap first = Scene(width, height);
    Bitmap second = first;
    // The seed depends only on the arguments, so benchmarks asking for the same size and
    // percentage work on identical frames and their times can be compared.
    std::mt19937 random(static_cast<uint32_t>(width + percent));
    for (std::size_t p = 0; p < second.pixels.size() / 3; ++p) {
        // With 3 percent, the draws 0, 1 and 2 out of 0 to 99 pick a pixel: about 9200 of the
        // 307200 in a 640x480 frame.
        if (static_cast<int>(random() % 100) < percent) {
            uint8_t& byte = second.pixels[3 * p + random() % 3];
            // Flipping the top bit always changes the value by exactly 128 and stays within a
            // byte: 40 becomes 168 and 200 becomes 72.
            byte = static_cast<uint8_t>(byte ^ 0x80);
        }
    }
    // The moves are needed because named variables in a braced return would otherwise be copied
    // into the pair.
    return { std::move(first), std::move(second) };
}

// The plain read of both frames, written as anyone would, vectorised by the compiler.
__attribute__((noinline)) uint64_t SumBothPlain(const uint8_t* a, const uint8_t* b, std::size_t n)
{
    uint32_t sum = 0; // wraps; only the reading matters
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<uint32_t>(a[i]) + b[i];
    return sum;
}

#if defined(__x86_64__)
// The fastest read of both frames on this processor: 32 bytes a step from each,
// summed with sum-of-absolute-differences against zero.
__attribute__((target("avx2"), noinline)) uint64_t SumBothAvx2(
    const uint8_t* a, const uint8_t* b, std::size_t n)
{
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // Against zero, the absolute differences are the bytes themselves. Each 64-bit lane gains
        // the sum of 8 bytes, at most 2040 a step, so the lanes have ample room. The loads are the
        // unaligned kind because a pixel buffer need not start on a 32-byte boundary.
        acc = _mm256_add_epi64(
            acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), zero));
        acc = _mm256_add_epi64(
            acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), zero));
    }
    // The aligned store below faults on an address that is not a multiple of 32.
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    // Takes the up to 31 bytes left over. Both sizes in the table divide evenly (921600 / 32 =
    // 28800), so it has work only for other lengths.
    for (; i < n; ++i)
        sum += static_cast<uint64_t>(a[i]) + b[i];
    return sum;
}
#endif

void SetFrameLabel(benchmark::State& state, int width, int height)
{
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
    // The factor 2 counts both frames, which makes the rates of reading, comparing and counting
    // comparable: 1843200 bytes an iteration at 640x480. The cast comes first so that the whole
    // product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3 * 2);
}

void BM_ReadBothFrames(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    auto [first, second] = FramePair(width, height, 3);
    const bool vector = state.range(1) != 0;
    for (auto _ : state) {
#if defined(__x86_64__)
        // DoNotOptimize makes the sum count as used; otherwise the compiler could drop the reading
        // that is being measured.
        benchmark::DoNotOptimize(vector
                ? SumBothAvx2(first.pixels.data(), second.pixels.data(), first.pixels.size())
                : SumBothPlain(first.pixels.data(), second.pixels.data(), first.pixels.size()));
#else
        benchmark::DoNotOptimize(
            SumBothPlain(first.pixels.data(), second.pixels.data(), first.pixels.size()));
#endif
    }
    SetFrameLabel(state, width, height);
}
// Four runs, each size with each way of summing. Off x86-64 the "avx2" argument changes nothing,
// as the plain sum is used for both values.
BENCHMARK(BM_ReadBothFrames)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->ArgNames({ "size", "avx2" });

void BM_CompareFrames(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    auto [first, second] = FramePair(width, height, static_cast<int>(state.range(1)));
    int percent = 0;
    for (auto _ : state) {
        percent = CompareFrames(first, second, Tolerance);
        benchmark::DoNotOptimize(percent);
    }
    // Shows the result of the last comparison beside the time, so that a wrong answer is noticed
    // along with a fast one.
    state.counters["percent"] = percent;
    SetFrameLabel(state, width, height);
}
BENCHMARK(BM_CompareFrames)->ArgsProduct({ { 0, 1 }, { 3, 50 } })->ArgNames({ "size", "changed" });

// Each of the counting loops, and the per-pixel early-exit loop for comparison.
void BM_CountLoop(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    auto [first, second] = FramePair(width, height, static_cast<int>(state.range(1)));
    // The "loop" argument is the numeric value of a CountLoop, so the list 0 to 4 in the
    // registration has to stay in step with that enumeration.
    const auto loop = static_cast<CountLoop>(state.range(2));
    // Checked before the timing loop, so an unavailable loop is reported as skipped and is not
    // run. SkipWithError does not leave the function itself, hence the return.
    if (!CountLoopAvailable(loop)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CountChangedPixelsWith(loop, first.pixels.data(), second.pixels.data(), pixels, Tolerance));
    SetFrameLabel(state, width, height);
}
BENCHMARK(BM_CountLoop)
    ->ArgsProduct({ { 0, 1 }, { 3, 50 }, { 0, 1, 2, 3, 4 } })
    ->ArgNames({ "size", "changed", "loop" });

// Counts a pixel once as soon as one channel differs by more than the tolerance: with 64, a
// difference of 64 does not count and 65 does. An unchanged pixel costs all three tests, a changed
// one stops at its first hit, so the time depends on the share of changed pixels and how well the
// branches are predicted.
__attribute__((noinline)) std::size_t CountEarlyExit(
    const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = a + 3 * i;
        const uint8_t* q = b + 3 * i;
        if (std::abs(p[2] - q[2]) > tolerance)
            ++count;
        else if (std::abs(p[1] - q[1]) > tolerance)
            ++count;
        else if (std::abs(p[0] - q[0]) > tolerance)
            ++count;
    }
    return count;
}

void BM_CountEarlyExit(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    // The same frames as BM_CountLoop gets for equal "size" and "changed", so the rows can be set
    // side by side.
    auto [first, second] = FramePair(width, height, static_cast<int>(state.range(1)));
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CountEarlyExit(first.pixels.data(), second.pixels.data(), pixels, Tolerance));
    SetFrameLabel(state, width, height);
}
BENCHMARK(BM_CountEarlyExit)->ArgsProduct({ { 0, 1 }, { 3, 50 } })->ArgNames({ "size", "changed" });

void BM_ResampleBitmap(benchmark::State& state)
{
    const Bitmap source = Scene(640, 480);
    for (auto _ : state) {
        state.PauseTiming();
        // ResampleBitmap replaces the bitmap it is given, so each iteration needs a fresh 640x480
        // copy; a reused one would already be 80x60 from the second iteration on. The copying
        // stays outside the timing.
        Bitmap bitmap = source;
        state.ResumeTiming();
        ResampleBitmap(bitmap, 80, 60);
        benchmark::DoNotOptimize(bitmap.pixels.data());
    }
    state.SetLabel("640x480 -> 80x60");
}
BENCHMARK(BM_ResampleBitmap)->Unit(benchmark::kMicrosecond);

// The same with the emulated arithmetic, which processors without an x87 use.
void BM_ResampleBitmapEmulated(benchmark::State& state)
{
    // Scene, sizes and untimed copy match BM_ResampleBitmap, so the difference between the two
    // times is that of the arithmetic.
    const Bitmap source = Scene(640, 480);
    for (auto _ : state) {
        state.PauseTiming();
        Bitmap bitmap = source;
        state.ResumeTiming();
        ResampleBitmapWith<EmulatedArithmetic>(bitmap, 80, 60);
        benchmark::DoNotOptimize(bitmap.pixels.data());
    }
    state.SetLabel("640x480 -> 80x60");
}
BENCHMARK(BM_ResampleBitmapEmulated)->Unit(benchmark::kMicrosecond);

// The process id keeps two runs at the same time apart. Within one run the same name gives the
// same path, which the writing and reading benchmarks share, each removing the file when it is
// done.
std::string ScratchPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path()
        / ("torvelle-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void BM_WriteBitmapFile(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    const Bitmap frame = Scene(width, height);
    const std::string path = ScratchPath("frame.bmp");
    for (auto _ : state)
        WriteBitmapFile(path, frame);
    std::filesystem::remove(path);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
    // Counts the pixel bytes of one frame, leaving out the file's headers.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3);
}
BENCHMARK(BM_WriteBitmapFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadBitmapFile(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    const std::string path = ScratchPath("frame.bmp");
    // Written once, before the timing, so the loop measures reading alone, normally from the
    // system's file cache and not from the disk.
    WriteBitmapFile(path, Scene(width, height));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadBitmapFile(path).pixels.data());
    std::filesystem::remove(path);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3);
}
BENCHMARK(BM_ReadBitmapFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EncodeJpeg(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    const Bitmap frame = Scene(width, height);
    std::size_t size = 0;
    for (auto _ : state) {
        // The result is a new vector each time, so its allocation and release are part of the
        // measured time.
        const std::vector<uint8_t> bytes = EncodeJpeg(frame, 85);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " quality 85");
}
BENCHMARK(BM_EncodeJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// cjpeg -quality 85 -baseline on the same frame, from a PPM file to a file.
void BM_CjpegCommand(benchmark::State& state)
{
    const int width = Sizes[state.range(0)][0], height = Sizes[state.range(0)][1];
    const Bitmap frame = Scene(width, height);
    const std::string ppm = ScratchPath("frame.ppm");
    const std::string jpg = ScratchPath("frame.jpg");
    {
        // The inner block closes the stream, so that the PPM is wholly written before cjpeg opens
        // it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << ' ' << height << "\n255\n";
        for (std::size_t i = 0; i < frame.pixels.size(); i += 3) {
            // PPM wants red, green, blue, while the bitmap holds blue first, so each triple is
            // written in reverse.
            const char rgb[3] = { static_cast<char>(frame.pixels[i + 2]),
                static_cast<char>(frame.pixels[i + 1]), static_cast<char>(frame.pixels[i]) };
            out.write(rgb, 3);
        }
    }
    for (auto _ : state) {
        // The child only replaces itself with cjpeg. If that fails, _exit leaves with 127 without
        // running the parent's exit handlers or flushing its copied output buffers.
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("cjpeg", "cjpeg", "-quality", "85", "-baseline", "-outfile", jpg.c_str(), ppm.c_str(),
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Catches a cjpeg ended by a signal as well as a non-zero status, including the 127 of a
        // program that could not be started.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
    }
    // With an error_code the file calls do not throw, so after a failed cjpeg the function still
    // reaches the two removals.
    std::error_code ignored;
    state.counters["jpeg_bytes"] = static_cast<double>(std::filesystem::file_size(jpg, ignored));
    // Compares lengths only, not contents. Our encoder runs here after the loop, outside the
    // measured time.
    const bool same = std::filesystem::file_size(jpg, ignored) == EncodeJpeg(frame, 85).size();
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " quality 85"
        + (same ? ", same size as ours" : ", SIZE DIFFERS FROM OURS"));
    std::filesystem::remove(ppm, ignored);
    std::filesystem::remove(jpg, ignored);
}
// Wall-clock time, because cjpeg works in a child process whose CPU time is not this one's.
BENCHMARK(BM_CjpegCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
