#include "video/BgrToYuv420.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// Coefficients in 1/16384: Y from one pixel; Cb and Cr from the sum of the
// pixels of a 2 x 2 block (so in 1/65536 of a mean). Each chroma row sums to 0
// and each luma row to the range's span, so grey stays grey. They fit 16 bits,
// which the vector loop needs.
struct Coefficients {
    int yr, yg, yb, yOffset;
    int cbr, cbg, cbb;
    int crr, crg, crb;
};

constexpr Coefficients kFull { 4899, 9617, 1868, 0, -2765, -5427, 8192, 8192, -6860, -1332 };
constexpr Coefficients kLimited { 4207, 8260, 1604, 16, -2428, -4768, 7196, 7196, -6026, -1170 };

constexpr int kLumaRounding = 1 << 13;
constexpr int kChromaBias = (128 << 16) + (1 << 15);

inline uint8_t Luma(const Coefficients& c, int b, int g, int r)
{
    return static_cast<uint8_t>((c.yr * r + c.yg * g + c.yb * b + (c.yOffset << 14) + kLumaRounding) >> 14);
}

// sb, sg, sr: sums of four pixels (a block of fewer pixels is scaled up to four).
inline uint8_t Chroma(int kr, int kg, int kb, int sb, int sg, int sr)
{
    const int value = (kr * sr + kg * sg + kb * sb + kChromaBias) >> 16;
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Pixels `from` onwards of one pair of rows (top and bottom may be the same row
// at an odd bottom edge, yBottom then null); `from` is even.
void ConvertRowPair(const Coefficients& c, const uint8_t* top, const uint8_t* bottom, int from, int width,
    uint8_t* yTop, uint8_t* yBottom, uint8_t* cb, uint8_t* cr)
{
    for (int x = from; x < width; x += 2) {
        const bool pair = x + 1 < width;
        const uint8_t* t = top + 3 * x;
        const uint8_t* b = bottom + 3 * x;
        yTop[x] = Luma(c, t[0], t[1], t[2]);
        if (yBottom)
            yBottom[x] = Luma(c, b[0], b[1], b[2]);
        if (pair) {
            yTop[x + 1] = Luma(c, t[3], t[4], t[5]);
            if (yBottom)
                yBottom[x + 1] = Luma(c, b[3], b[4], b[5]);
        }
        // At an odd right edge the last column stands for both columns of its block.
        const int sb = pair ? t[0] + t[3] + b[0] + b[3] : 2 * (t[0] + b[0]);
        const int sg = pair ? t[1] + t[4] + b[1] + b[4] : 2 * (t[1] + b[1]);
        const int sr = pair ? t[2] + t[5] + b[2] + b[5] : 2 * (t[2] + b[2]);
        cb[x / 2] = Chroma(c.cbr, c.cbg, c.cbb, sb, sg, sr);
        cr[x / 2] = Chroma(c.crr, c.crg, c.crb, sb, sg, sr);
    }
}

#if defined(__x86_64__)
// Shuffle masks that gather one channel of 16 blue-green-red pixels (48 bytes in
// three 16-byte blocks) from one block into its place; 0x80 clears a byte.
struct ChannelMasks {
    alignas(16) uint8_t bytes[3][3][16]; // [channel][block][output byte]
};

constexpr ChannelMasks MakeMasks()
{
    ChannelMasks masks {};
    for (int channel = 0; channel < 3; ++channel) {
        for (int block = 0; block < 3; ++block) {
            for (int out = 0; out < 16; ++out) {
                const int at = 3 * out + channel - 16 * block;
                masks.bytes[channel][block][out] = at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80;
            }
        }
    }
    return masks;
}

constexpr ChannelMasks kMasks = MakeMasks();

struct Channels {
    __m128i blue, green, red;
};

__attribute__((target("ssse3"))) inline __m128i Gather(const __m128i blocks[3], int channel)
{
    const auto* mask = reinterpret_cast<const __m128i*>(kMasks.bytes[channel]);
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(blocks[0], _mm_load_si128(mask)),
                            _mm_shuffle_epi8(blocks[1], _mm_load_si128(mask + 1))),
        _mm_shuffle_epi8(blocks[2], _mm_load_si128(mask + 2)));
}

__attribute__((target("ssse3"))) inline Channels Load16(const uint8_t* bgr)
{
    const __m128i blocks[3] = { _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32)) };
    return { Gather(blocks, 0), Gather(blocks, 1), Gather(blocks, 2) };
}

// k1 * a + k2 * b + k3 * c + bias for 8 lanes of 16-bit a, b, c, as two sets
// of four 32-bit sums shifted right by `shift` and packed back to 16 bits.
struct Weights {
    __m128i firstPair; // k1, k2 repeated
    __m128i thirdAndOne; // k3, 0 repeated
    __m128i bias;
};

__attribute__((target("ssse3"))) inline __m128i Weighted(
    const Weights& w, __m128i a, __m128i b, __m128i c, int shift)
{
    const __m128i ab0 = _mm_unpacklo_epi16(a, b), ab1 = _mm_unpackhi_epi16(a, b);
    const __m128i c0 = _mm_unpacklo_epi16(c, _mm_setzero_si128()),
                  c1 = _mm_unpackhi_epi16(c, _mm_setzero_si128());
    __m128i sum0 = _mm_add_epi32(_mm_madd_epi16(ab0, w.firstPair), _mm_madd_epi16(c0, w.thirdAndOne));
    __m128i sum1 = _mm_add_epi32(_mm_madd_epi16(ab1, w.firstPair), _mm_madd_epi16(c1, w.thirdAndOne));
    sum0 = _mm_srai_epi32(_mm_add_epi32(sum0, w.bias), shift);
    sum1 = _mm_srai_epi32(_mm_add_epi32(sum1, w.bias), shift);
    return _mm_packs_epi32(sum0, sum1);
}

__attribute__((target("ssse3"))) inline Weights MakeWeights(int k1, int k2, int k3, int bias)
{
    return { _mm_set1_epi32((k2 << 16) | (k1 & 0xFFFF)), _mm_set1_epi32(k3 & 0xFFFF), _mm_set1_epi32(bias) };
}

// Luma of 16 pixels.
__attribute__((target("ssse3"))) inline void StoreLuma(const Weights& w, const Channels& p, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = Weighted(w, _mm_unpacklo_epi8(p.red, zero), _mm_unpacklo_epi8(p.green, zero),
        _mm_unpacklo_epi8(p.blue, zero), 14);
    const __m128i high = Weighted(w, _mm_unpackhi_epi8(p.red, zero), _mm_unpackhi_epi8(p.green, zero),
        _mm_unpackhi_epi8(p.blue, zero), 14);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}

// The sums of the eight 2 x 2 blocks of one channel of 16 pixels in two rows.
__attribute__((target("ssse3"))) inline __m128i BlockSums(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    return _mm_packs_epi32(_mm_madd_epi16(low, ones), _mm_madd_epi16(high, ones));
}

// Answers the first pixel it left to the scalar loop (even).
__attribute__((target("ssse3"))) int ConvertRowPairVector(const Coefficients& c, const uint8_t* top,
    const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom, uint8_t* cb, uint8_t* cr)
{
    const Weights luma = MakeWeights(c.yr, c.yg, c.yb, (c.yOffset << 14) + kLumaRounding);
    const Weights blue = MakeWeights(c.cbr, c.cbg, c.cbb, kChromaBias);
    const Weights red = MakeWeights(c.crr, c.crg, c.crb, kChromaBias);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels t = Load16(top + 3 * x);
        const Channels b = Load16(bottom + 3 * x);
        StoreLuma(luma, t, yTop + x);
        if (yBottom)
            StoreLuma(luma, b, yBottom + x);
        const __m128i sb = BlockSums(t.blue, b.blue);
        const __m128i sg = BlockSums(t.green, b.green);
        const __m128i sr = BlockSums(t.red, b.red);
        const __m128i cbValues = Weighted(blue, sr, sg, sb, 16);
        const __m128i crValues = Weighted(red, sr, sg, sb, 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_packus_epi16(cbValues, cbValues));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_packus_epi16(crValues, crValues));
    }
    return x;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif
} // namespace

void BgrToYuv420(const uint8_t* bgr, std::ptrdiff_t bgrStride, int width, int height,
    const Yuv420Planes& planes, YuvRange range, bool allowVector)
{
    const Coefficients& c = range == YuvRange::Full ? kFull : kLimited;
    for (int y = 0; y < height; y += 2) {
        const bool hasBottom = y + 1 < height;
        const uint8_t* top = bgr + y * bgrStride;
        // At an odd bottom edge the last row stands for both rows of its block.
        const uint8_t* bottom = hasBottom ? top + bgrStride : top;
        uint8_t* yTop = planes.y + y * planes.yStride;
        uint8_t* yBottom = hasBottom ? yTop + planes.yStride : nullptr;
        uint8_t* cb = planes.cb + (y / 2) * planes.cbStride;
        uint8_t* cr = planes.cr + (y / 2) * planes.crStride;
        int from = 0;
#if defined(__x86_64__)
        if (allowVector && HasSsse3())
            from = ConvertRowPairVector(c, top, bottom, width, yTop, yBottom, cb, cr);
#endif
        ConvertRowPair(c, top, bottom, from, width, yTop, yBottom, cb, cr);
    }
}
