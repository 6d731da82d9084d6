#include "TestPictures.h"
#include "imaging/EmulatedArithmetic.h"
#include "imaging/PhotoWithArithmetic.h"
#include "imaging/X87Arithmetic.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace imagingtest;

// The extended-precision steps of the two routines, and the routines over
// them, on a table of hard cases: the examples of the routines' own rules,
// ties and double roundings (where the 64-bit rounding and the store to double
// give another double than one rounding would), the 32-bit limits and extreme
// sizes and ratios. Every expected value is what the x87 unit gives. Each
// arithmetic this build has runs the whole table: the emulation everywhere,
// the x87 as well on x86-64, so there the two are checked against each other
// through the same expectations.

namespace {
template <class Arithmetic> class Arithmetics : public testing::Test {
};

using Available = testing::Types<EmulatedArithmetic
#if TORVELLE_HAVE_X87
    ,
    X87Arithmetic
#endif
    >;
TYPED_TEST_SUITE(Arithmetics, Available);

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The bits of a double, so that a failure shows which bit differs and -0 is not 0.
std::string Bits(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

TYPED_TEST(Arithmetics, Percent)
{
    struct Case {
        int32_t count, total, expected;
    };
    TypeParam arithmetic;
    for (const Case& c : {
             Case { 1, 4, 25 }, Case { 3, 7, 42 },
             Case { 53, 100, 52 }, // 0.53 rounds below; times 100 rounds below 53 again
             Case { 59, 100, 58 }, Case { 40704, 76800, 52 }, Case { -53, 100, -52 }, Case { 53, -100, -52 },
             Case { 1, 3, 33 }, Case { 2, 3, 66 }, Case { 100, 100, 100 }, Case { 0, 7, 0 },
             Case { 0, 0, 0 }, // not a number
             Case { 5, 0, 0 }, // infinities
             Case { -5, 0, 0 }, Case { 105, 100, 104 }, // more than all: a count past a wrapped total
             Case { 106, 100, 105 }, Case { 117, 100, 116 }, Case { 2147483647, 1000000000, 214 },
             Case { 2147483647, 2147483647, 100 }, Case { -2147483648, -2147483648, 100 },
             Case { 1, -2147483648, 0 }, Case { 21474836, 1, 2147483600 },
             Case { 21474837, 1, 0 }, // past 2^31 - 1
             Case { -21474836, 1, -2147483600 }, Case { -21474837, 1, 0 },
             Case { -2147483648, 100, -2147483648 }, // the lowest value that fits
             Case { -2147483648, -100, 0 }, Case { -2147483648, 1, 0 },
             Case { 268435456, 25, 1073741824 }, // 2^30, a power of two
             Case { 536870912, 25, 0 }, // 2^31
         }) {
        EXPECT_EQ(arithmetic.Percent(c.count, c.total), c.expected) << c.count << " / " << c.total;
    }
}

TYPED_TEST(Arithmetics, Source)
{
    struct Case {
        int32_t product, size, whole;
        double fraction;
    };
    TypeParam arithmetic;
    for (const Case& c : {
             Case { 0, 1, 0, -0x1p-1 },
             Case { 1, 2, 0, 0x0p+0 },
             Case { 320, 80, 3, 0x1.cp+1 }, // 320 to 80: 4x - 0.5
             Case { 9, 9, 0, 0x1p-1 }, // same size: x - 0.5
             Case { 640 * 79, 80, 631, 0x1.3bcp+9 },
             Case { 2, 3, 0, 0x1.5555555555555p-3 },
             Case { -1, 3, 0, -0x1.aaaaaaaaaaaabp-1 }, // truncated toward 0
             Case { -2147483648, 1, -2147483648, -0x1.00000001p+31 },
             Case { 2147483647, 1, 2147483646, 0x1.fffffffap+30 },
             Case { 1, 2147483647, 0, -0x1.fffffff8p-2 },
             Case { 2147483647, 2147483647, 0, 0x1p-1 },
             Case { -2147483648, 2147483647, -1, -0x1.80000002p+0 },
             Case { -1673527296, 40000, -41838, -0x1.46dd5d6388659p+15 }, // 65536 x 40000, wrapped
             // Double roundings: one rounding of the exact value to a double
             // would give the neighbour of these.
             Case { 49436, 98925, 0, -0x1.18e4694867932p-12 },
             Case { 39476, 78943, 0, 0x1.de2d576adae28p-15 },
             Case { 1017705307, 2020139704, 0, 0x1.ef6892b77920cp-9 },
             Case { 1179937668, 2117449526, 0, 0x1.d4f2fa54726cp-5 },
             Case { 37771, 75763, 0, -0x1.7e55fb20a69f8p-10 },
         }) {
        const SourcePoint s = arithmetic.Source(c.product, c.size);
        EXPECT_EQ(s.whole, c.whole) << c.product << " / " << c.size;
        EXPECT_EQ(Bits(s.fraction), Bits(c.fraction)) << c.product << " / " << c.size;
    }
}

TYPED_TEST(Arithmetics, Complement)
{
    struct Case {
        double value, expected;
    };
    TypeParam arithmetic;
    for (const Case& c : {
             Case { 0x0p+0, 0x1p+0 },
             Case { 0x1p-1, 0x1p-1 },
             Case { 0x1.fffffffffffffp-1, 0x1p-53 },
             Case { 0x1p-64, 0x1p+0 },
             // 1 - 2^-54 - 2^-70 rounds to 1 - 2^-54 in extended, a tie that the
             // double store takes to the even 1, where one rounding gives 1 - 2^-53.
             Case { 0x1.0001p-54, 0x1p+0 },
             Case { 0x1.cfbe39c40020cp-24, 0x1.fffffc60838c8p-1 },
             Case { 0x1.0f8280061c434p-37, 0x1.ffffffffef07ep-1 },
             Case { 0x1.9991352fff2cp-26, 0x1.ffffff3337656p-1 },
             Case { 0x1.7987b40800449p-25, 0x1.fffffe86784cp-1 },
         }) {
        EXPECT_EQ(Bits(arithmetic.Complement(c.value)), Bits(c.expected)) << Bits(c.value);
    }
}

TYPED_TEST(Arithmetics, Weight)
{
    struct Case {
        double a, b, expected;
    };
    TypeParam arithmetic;
    for (const Case& c : {
             Case { 0x0p+0, 0x0p+0, Infinity },
             Case { 0x1p+0, 0x0p+0, 0x1p+0 },
             Case { 0x1p-1, 0x1p-1, 0x1.6a09e667f3bcdp+0 },
             Case { 0x1p+0, 0x1p+0, 0x1.6a09e667f3bcdp-1 },
             Case { 0x1p-40, 0x0p+0, 0x1p+40 },
             Case { 0x1.5555555555555p-2, 0x1.5555555555555p-1, 0x1.5775c544ff263p+0 },
             // Double roundings.
             Case { 0x1.6f46dbfbf47dcp-3, 0x1.3311341355c7p-4, 0x1.494370b3b6166p+2 },
             Case { 0x1.ae5c755c91f42p-1, 0x1.fdc85a792422ep-2, 0x1.060cacef9eb72p+0 },
             Case { 0x1.45e44eb3d58d9p-27, 0x0p+0, 0x1.9231deddf5006p+26 },
             Case { 0x1.1c5646c6bf6b1p-1, 0x1.3805141dbb794p-3, 0x1.bc8c752aaaf05p+0 },
             // The extended result is a tie between two doubles (its last 11 bits
             // 100 0000 0000) or one unit beside it: a unit off in any step shows.
             Case { 0x1.fcafd6f4dd009p-1, 0x1.a81485917fb8p-8, 0x1.01a9717556bc2p+0 },
             Case { 0x1.9923d616e32d8p-1, 0x1.c3f3bcf61df09p-1, 0x1.ae003128c4d94p-1 },
             Case { 0x1.75dfd39d41b4p-4, 0x1.831607d50a631p-1, 0x1.502bb905531f8p+0 },
             Case { 0x1.2d54b396557bp-2, 0x1.52803cadf28cep-1, 0x1.61c1145e85579p+0 },
             Case { 0x1.eccbf39b9a018p-11, 0x1.ab8c857dae3fep-2, 0x1.3290b8a3c35e9p+1 },
             Case { 0x1.a30af85103c92p-5, 0x1.12b80a779fcc1p-1, 0x1.daf5ab2a0a867p+0 },
             Case { 0x1.b785b3431efbcp-1, 0x1.fb27ca3d6bcdap-2, 0x1.024eb4debefacp+0 },
             Case { 0x1.03d2a3969ed78p-1, 0x1.e1a59ca956ep-8, 0x1.f869fa7c422fcp+0 },
         }) {
        EXPECT_EQ(Bits(arithmetic.Weight(c.a, c.b)), Bits(c.expected)) << Bits(c.a) << ", " << Bits(c.b);
    }
}

TYPED_TEST(Arithmetics, SumAndBlend)
{
    TypeParam arithmetic;
    // 1 + 2^-53 + 2^-53: exact in extended, where doubles would lose both.
    const double small[3] = { 1, 0x1p-53, 0x1p-53 };
    EXPECT_EQ(Bits(arithmetic.Sum(small, 3)), Bits(0x1.0000000000001p+0));
    // 1 + 2^-64 is a tie in extended and stays 1.
    const double tie[3] = { 1, 0x1p-64, 0x1p-64 };
    EXPECT_EQ(Bits(arithmetic.Sum(tie, 3)), Bits(0x1p+0));

    // The weights of 2 x 1 white to 3 x 1, middle pixel: the sum rounded to a
    // double brings 255 just below 255.
    const double weights[2] = { 0x1.8p+2, 0x1.3333333333333p+0 };
    const double sum = arithmetic.Sum(weights, 2);
    EXPECT_EQ(Bits(sum), Bits(0x1.ccccccccccccdp+2));
    const uint8_t white[3] = { 255, 255, 255 };
    const uint8_t* pair[2] = { white, white };
    uint8_t out[3] = {};
    arithmetic.Blend(pair, weights, 2, sum, out);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[1], 254);
    EXPECT_EQ(out[2], 254);

    // An infinite weight: 0 times it is not a number, the rest infinity over
    // infinity; every channel truncates to 0.
    const double endless[4] = { Infinity, 1, 1, 1 };
    EXPECT_EQ(arithmetic.Sum(endless, 4), Infinity);
    const uint8_t mixed[3] = { 0, 100, 200 };
    const uint8_t* four[4] = { mixed, white, white, white };
    uint8_t blended[3] = { 9, 9, 9 };
    arithmetic.Blend(four, endless, 4, Infinity, blended);
    EXPECT_EQ(blended[0], 0);
    EXPECT_EQ(blended[1], 0);
    EXPECT_EQ(blended[2], 0);
}

TYPED_TEST(Arithmetics, CompareFramesOnChangedPixelsOfAFrame)
{
    struct Case {
        int width, height, changed, expected;
    };
    for (const Case& c : { Case { 100, 1, 53, 52 }, Case { 10, 10, 59, 58 }, Case { 320, 240, 40704, 52 },
             Case { 7, 1, 3, 42 }, Case { 0, 0, 0, 0 } }) {
        Bitmap first = RandomBitmap(c.width, c.height, 3);
        Bitmap second = first;
        for (int i = 0; i < c.changed; ++i)
            second.pixels[3 * static_cast<std::size_t>(i)] ^= 0x80;
        EXPECT_EQ(CompareFramesWith<TypeParam>(first, second, 10), c.expected)
            << c.changed << " of " << c.width << " x " << c.height;
    }
}

// 64-bit FNV-1a of the pixels.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

TYPED_TEST(Arithmetics, ResampleBitmapAtExtremeSizesAndRatios)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        uint32_t seed; // of the random source; 0: all white
        uint64_t fingerprint;
    };
    for (const Case& c : {
             Case { 2, 1, 3, 1, 0, 0x09ac85e81f6b74d8ull },
             Case { 320, 240, 80, 60, 1, 0xcb23ec9a85f48f1full },
             Case { 9, 7, 9, 7, 2, 0xc7286c883f7f52c6ull },
             Case { 2, 2, 3, 3, 13, 0xab28989706c21e05ull },
             Case { 640, 480, 80, 60, 10, 0x41fef08e9758f902ull },
             Case { 352, 288, 80, 65, 11, 0xbbdd8399c4eed861ull },
             Case { 1920, 1080, 160, 90, 12, 0x299f45c0731c8a95ull },
             Case { 1, 1, 1, 1, 15, 0x9c28101c3ffd33deull },
             Case { 1, 1, 1000, 1, 3, 0x5d6d412bdae5da2dull },
             Case { 1000, 1, 1, 1, 4, 0xd0d7c91989982f6aull },
             Case { 40000, 1, 1, 1, 8, 0x6010161c1e1a01d9ull },
             Case { 3, 1, 65536, 1, 5, 0xc99f42465172e12aull },
             // 65536 x (40000 - 1) does not fit in 32 bits: the products wrap.
             Case { 65536, 1, 40000, 1, 6, 0x9e3ee99eb892de0cull },
             Case { 1, 65536, 1, 40000, 7, 0x7050eb1861dfb7ffull },
             Case { 7, 5, 1000, 3, 9, 0x40a1098aad8b5f50ull },
             Case { 3, 2, 1, 7, 14, 0x0feb3abbe88f65f2ull },
             Case { 5, 3, 2, 1000, 16, 0xeb3198dfc2d40da0ull },
         }) {
        Bitmap bitmap = RandomBitmap(c.sourceWidth, c.sourceHeight, c.seed);
        if (c.seed == 0)
            std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), uint8_t { 255 });
        ResampleBitmapWith<TypeParam>(bitmap, c.width, c.height);
        EXPECT_EQ(Fingerprint(bitmap.pixels), c.fingerprint)
            << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height;
    }
}
} // namespace
