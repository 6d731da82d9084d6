#include "imaging/ChangedPixels.h"

#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVELLE_X86 1
#elif defined(__arm__)
#include <sys/auxv.h>
#define TORVELLE_ARM32 1
#endif

// The frames are one run of bytes, three to a pixel. The vector loops take 64
// pixels (192 bytes) at a time: they mark every byte whose two values differ
// by more than the tolerance as one bit of three 64-bit words, then merge the
// three bits of each pixel and count the pixels with a population count. No
// branch depends on the pixels, so the time does not grow with the amount of
// change.

namespace {
// Bit b of the 192-bit block is set when b is a multiple of 3, the first byte
// of a pixel; word k holds bits 64k .. 64k + 63. The three patterns cover
// disjoint positions, one per pixel.
constexpr uint64_t FirstBytes0 = 0x9249249249249249ull;
constexpr uint64_t FirstBytes1 = 0x4924924924924924ull;
constexpr uint64_t FirstBytes2 = 0x2492492492492492ull;

// One bit per pixel of the block that has at least one marked byte. Pixel p's
// bytes are bits 3p, 3p + 1 and 3p + 2 of the block, so folding each bit with
// the next two puts the answer on the pixel's first bit.
inline uint64_t PixelBits(uint64_t m0, uint64_t m1, uint64_t m2)
{
    const uint64_t t0 = m0 | (m0 >> 1 | m1 << 63) | (m0 >> 2 | m1 << 62);
    const uint64_t t1 = m1 | (m1 >> 1 | m2 << 63) | (m1 >> 2 | m2 << 62);
    const uint64_t t2 = m2 | m2 >> 1 | m2 >> 2;
    return (t0 & FirstBytes0) | (t1 & FirstBytes1) | (t2 & FirstBytes2);
}

std::size_t CountTail(const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < 3 * pixels; i += 3) {
        unsigned changed = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned d = a[i + c] > b[i + c] ? a[i + c] - b[i + c] : b[i + c] - a[i + c];
            changed |= d > tolerance;
        }
        count += changed;
    }
    return count;
}

// The portable loop: plain byte arithmetic on blocks of 240 pixels, each
// block counted in one byte (240 < 256), with no branch on the pixels. Compilers
// turn the block into vector code wherever the processor has byte vectors and
// loads that split three-byte pixels into their channels: on arm64, NEON's ld3,
// uabd and umax, 16 pixels a step.
constexpr std::size_t PortableBlock = 240;

inline uint8_t AbsoluteDifference(uint8_t x, uint8_t y)
{
    return static_cast<uint8_t>((x > y ? x : y) - (x > y ? y : x));
}

inline uint8_t Largest(uint8_t x, uint8_t y, uint8_t z)
{
    const uint8_t xy = x > y ? x : y;
    return xy > z ? xy : z;
}

// The blocks of the portable loop, inlined into each build of it.
__attribute__((always_inline)) inline std::size_t CountBlocks(
    const uint8_t* a, const uint8_t* b, std::size_t blocks, uint8_t limit)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const uint8_t* x = a + 3 * PortableBlock * k;
        const uint8_t* y = b + 3 * PortableBlock * k;
        uint8_t changed = 0;
        for (std::size_t j = 0; j < 3 * PortableBlock; j += 3) {
            const uint8_t largest = Largest(AbsoluteDifference(x[j], y[j]),
                AbsoluteDifference(x[j + 1], y[j + 1]), AbsoluteDifference(x[j + 2], y[j + 2]));
            changed = static_cast<uint8_t>(changed + (largest > limit));
        }
        count += changed;
    }
    return count;
}

std::size_t CountPortable(const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    const std::size_t blocks = pixels / PortableBlock;
    const std::size_t done = blocks * PortableBlock;
    return CountBlocks(a, b, blocks, static_cast<uint8_t>(tolerance)) // tolerance is below 255 here
        + CountTail(a + 3 * done, b + 3 * done, pixels - done, tolerance);
}

using Counter = std::size_t (*)(const uint8_t*, const uint8_t*, std::size_t, unsigned);

#ifdef TORVELLE_X86
// 16 bytes: bit i set when byte i differs by more than the tolerance.
inline unsigned MarkSse2(const uint8_t* a, const uint8_t* b, __m128i tolerance)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i difference = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    const __m128i within = _mm_cmpeq_epi8(_mm_subs_epu8(difference, tolerance), _mm_setzero_si128());
    return ~static_cast<unsigned>(_mm_movemask_epi8(within)) & 0xFFFFu;
}

inline uint64_t Mark64Sse2(const uint8_t* a, const uint8_t* b, __m128i tolerance)
{
    return static_cast<uint64_t>(MarkSse2(a, b, tolerance))
        | static_cast<uint64_t>(MarkSse2(a + 16, b + 16, tolerance)) << 16
        | static_cast<uint64_t>(MarkSse2(a + 32, b + 32, tolerance)) << 32
        | static_cast<uint64_t>(MarkSse2(a + 48, b + 48, tolerance)) << 48;
}

std::size_t CountSse2(const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    const __m128i t = _mm_set1_epi8(static_cast<char>(tolerance));
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
        const uint8_t* x = a + 3 * i;
        const uint8_t* y = b + 3 * i;
        count += static_cast<std::size_t>(__builtin_popcountll(
            PixelBits(Mark64Sse2(x, y, t), Mark64Sse2(x + 64, y + 64, t), Mark64Sse2(x + 128, y + 128, t))));
    }
    return count + CountTail(a + 3 * i, b + 3 * i, pixels - i, tolerance);
}

__attribute__((target("avx2,popcnt"))) inline uint64_t Mark64Avx2(
    const uint8_t* a, const uint8_t* b, __m256i tolerance)
{
    uint64_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * half));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * half));
        const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
        const __m256i within
            = _mm256_cmpeq_epi8(_mm256_subs_epu8(difference, tolerance), _mm256_setzero_si256());
        bits |= static_cast<uint64_t>(~static_cast<uint32_t>(_mm256_movemask_epi8(within))) << (32 * half);
    }
    return bits;
}

__attribute__((target("avx2,popcnt"))) std::size_t CountAvx2(
    const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    const __m256i t = _mm256_set1_epi8(static_cast<char>(tolerance));
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
        const uint8_t* x = a + 3 * i;
        const uint8_t* y = b + 3 * i;
        count += static_cast<std::size_t>(__builtin_popcountll(
            PixelBits(Mark64Avx2(x, y, t), Mark64Avx2(x + 64, y + 64, t), Mark64Avx2(x + 128, y + 128, t))));
    }
    return count + CountTail(a + 3 * i, b + 3 * i, pixels - i, tolerance);
}

__attribute__((target("avx512f,avx512bw,popcnt"))) inline uint64_t Mark64Avx512(
    const uint8_t* a, const uint8_t* b, __m512i tolerance)
{
    const __m512i x = _mm512_loadu_si512(a);
    const __m512i y = _mm512_loadu_si512(b);
    const __m512i difference = _mm512_or_si512(_mm512_subs_epu8(x, y), _mm512_subs_epu8(y, x));
    return _mm512_cmpgt_epu8_mask(difference, tolerance);
}

__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t CountAvx512(
    const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    const __m512i t = _mm512_set1_epi8(static_cast<char>(tolerance));
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
        const uint8_t* x = a + 3 * i;
        const uint8_t* y = b + 3 * i;
        count += static_cast<std::size_t>(__builtin_popcountll(PixelBits(
            Mark64Avx512(x, y, t), Mark64Avx512(x + 64, y + 64, t), Mark64Avx512(x + 128, y + 128, t))));
    }
    return count + CountTail(a + 3 * i, b + 3 * i, pixels - i, tolerance);
}

bool Supported(CountLoop loop)
{
    __builtin_cpu_init();
    switch (loop) {
    case CountLoop::Portable:
    case CountLoop::Sse2:
        return true;
    case CountLoop::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case CountLoop::Avx512:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt");
    case CountLoop::Neon:
        return false;
    }
    return false;
}

Counter CounterFor(CountLoop loop)
{
    switch (loop) {
    case CountLoop::Portable:
        return CountPortable;
    case CountLoop::Sse2:
        return CountSse2;
    case CountLoop::Avx2:
        return CountAvx2;
    case CountLoop::Avx512:
        return CountAvx512;
    case CountLoop::Neon:
        break;
    }
    return CountPortable;
}
#elif defined(TORVELLE_ARM32)
// Debian's armhf baseline (ARMv7 with VFPv3-D16) has no NEON, so the portable
// loop stays scalar there; most boards have NEON all the same. This is the
// same loop built for NEON (vld3, vabd, vmax), taken when the kernel says the
// processor has it.
__attribute__((target("fpu=neon"))) std::size_t CountNeon(
    const uint8_t* a, const uint8_t* b, std::size_t pixels, unsigned tolerance)
{
    const std::size_t blocks = pixels / PortableBlock;
    const std::size_t done = blocks * PortableBlock;
    return CountBlocks(a, b, blocks, static_cast<uint8_t>(tolerance))
        + CountTail(a + 3 * done, b + 3 * done, pixels - done, tolerance);
}

bool Supported(CountLoop loop)
{
    return loop == CountLoop::Portable
        || (loop == CountLoop::Neon && (::getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0);
}
Counter CounterFor(CountLoop loop)
{
    return loop == CountLoop::Neon ? CountNeon : CountPortable;
}
#else
bool Supported(CountLoop loop)
{
    return loop == CountLoop::Portable;
}
Counter CounterFor(CountLoop)
{
    return CountPortable;
}
#endif

Counter ChooseCounter()
{
    for (CountLoop loop : { CountLoop::Avx512, CountLoop::Avx2, CountLoop::Sse2, CountLoop::Neon })
        if (Supported(loop))
            return CounterFor(loop);
    return CountPortable;
}

std::size_t Count(Counter counter, const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance)
{
    if (tolerance < 0)
        return pixels; // every difference, even 0, exceeds it
    if (tolerance >= 255)
        return 0;
    return counter(a, b, pixels, static_cast<unsigned>(tolerance));
}
} // namespace

std::size_t CountChangedPixels(const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance)
{
    static const Counter counter = ChooseCounter();
    return Count(counter, a, b, pixels, tolerance);
}

bool CountLoopAvailable(CountLoop loop)
{
    return Supported(loop);
}

std::size_t CountChangedPixelsWith(
    CountLoop loop, const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance)
{
    return Count(CounterFor(loop), a, b, pixels, tolerance);
}
