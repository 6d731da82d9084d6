// compare_arithmetic: the x87 and the emulated arithmetic side by side on many
// random inputs, per routine (scripts/compare-arithmetic.sh runs it; not a CI
// test, it takes minutes). Every disagreement is printed; the exit status is 1
// when there was one.
//
// Usage: compare_arithmetic [inputs per routine, default 10000000] [seed, default 1]

#include "imaging/EmulatedArithmetic.h"
#include "imaging/PhotoWithArithmetic.h"
#include "imaging/X87Arithmetic.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {
X87Arithmetic x87;
EmulatedArithmetic emulated;
std::mt19937_64 random64;

uint64_t Below(uint64_t bound) // uniform in [0, bound)
{
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random64);
}

struct Tally {
    const char* what;
    uint64_t tried = 0;
    uint64_t differed = 0;

    void Note(bool same, const std::string& detail)
    {
        ++tried;
        if (same)
            return;
        if (++differed <= 20)
            std::printf("DIFFERS %s: %s\n", what, detail.c_str());
    }
    void Report() const
    {
        std::printf("%-44s %12" PRIu64 " inputs, %" PRIu64 " differ\n", what, tried, differed);
    }
};

std::string Hex(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

void ComparePercent(Tally& tally, int32_t count, int32_t total)
{
    const int32_t a = x87.Percent(count, total);
    const int32_t b = emulated.Percent(count, total);
    tally.Note(a == b,
        std::to_string(count) + " / " + std::to_string(total) + ": " + std::to_string(a) + " vs "
            + std::to_string(b));
}

// CompareFrames: its one extended step, the percentage of count in total.
void Percentages(uint64_t inputs, Tally& random, Tally& exhaustive)
{
    while (random.tried < inputs) {
        int32_t count = 0, total = 0;
        switch (random.tried % 4) {
        case 0: // any two 32-bit values: wrapped totals, counts past them, negatives
            count = static_cast<int32_t>(random64());
            total = static_cast<int32_t>(random64());
            break;
        case 1: { // a frame up to 8192 x 8192 and any count in it
            const auto width = static_cast<int64_t>(1 + Below(8192)),
                       height = static_cast<int64_t>(1 + Below(8192));
            total = static_cast<int32_t>(width * height);
            count = static_cast<int32_t>(Below(static_cast<uint64_t>(width * height) + 1));
            break;
        }
        case 2: { // 100 count / total a whole number (the rounding's hard cases)
            const uint64_t k = 1 + Below(21474836);
            total = static_cast<int32_t>(100 * k);
            count = static_cast<int32_t>(Below(101) * k % 2147483648u);
            break;
        }
        default: { // next to a whole percentage
            total = static_cast<int32_t>(1 + Below(2147483647));
            const auto exact = static_cast<int64_t>(total) * static_cast<int64_t>(Below(101)) / 100;
            count = static_cast<int32_t>(exact + static_cast<int64_t>(Below(3)) - 1);
            break;
        }
        }
        ComparePercent(random, count, total);
    }
    // Every count of every total up to 3000, and of the camera sizes.
    for (int32_t total = 0; total <= 3000; ++total)
        for (int32_t count = 0; count <= total; ++count)
            ComparePercent(exhaustive, count, total);
    for (int32_t total : { 320 * 240, 352 * 288, 640 * 480, 1280 * 720, 1920 * 1080 })
        for (int32_t count = 0; count <= total; ++count)
            ComparePercent(exhaustive, count, total);
}

// A random double in [0, 1) with a random exponent down to 2^-60, or 0.
double Fraction()
{
    if (Below(64) == 0)
        return 0;
    const double unit = static_cast<double>(random64() >> 11) * 0x1p-53;
    return std::ldexp(unit, -static_cast<int>(Below(61)));
}

// The steps that the bitmaps reach only in part, on their own.
void Steps(uint64_t inputs, Tally& source, Tally& complement, Tally& weight)
{
    while (source.tried < inputs) {
        int32_t product = 0, size = 1;
        if (source.tried % 2 == 0) {
            product = static_cast<int32_t>(random64());
            size = static_cast<int32_t>(1 + Below(2147483647));
        } else { // a source size times an index, over a destination size
            const auto sourceSize = static_cast<int64_t>(1 + Below(70000));
            size = static_cast<int32_t>(1 + Below(70000));
            product = static_cast<int32_t>(
                static_cast<uint32_t>(sourceSize * static_cast<int64_t>(Below(static_cast<uint64_t>(size)))));
        }
        const SourcePoint a = x87.Source(product, size);
        const SourcePoint b = emulated.Source(product, size);
        source.Note(a.whole == b.whole && std::memcmp(&a.fraction, &b.fraction, sizeof(double)) == 0,
            std::to_string(product) + " / " + std::to_string(size));
    }
    while (complement.tried < inputs) {
        const double value = Fraction();
        const double a = x87.Complement(value), b = emulated.Complement(value);
        complement.Note(std::memcmp(&a, &b, sizeof a) == 0, Hex(value) + ": " + Hex(a) + " vs " + Hex(b));
    }
    while (weight.tried < inputs) {
        double p = Fraction(), q = Fraction();
        if (weight.tried % 3 == 0) // a distance and its complement, as the blend pairs them
            q = x87.Complement(p);
        if (weight.tried % 5 == 0)
            q = 0;
        const double a = x87.Weight(p, q), b = emulated.Weight(p, q);
        weight.Note(
            std::memcmp(&a, &b, sizeof a) == 0, Hex(p) + ", " + Hex(q) + ": " + Hex(a) + " vs " + Hex(b));
    }
}

// ResampleBitmap: whole calls on random pictures and sizes, counting the
// destination pixels compared.
void Resamples(uint64_t pixels, Tally& tally, uint64_t& calls)
{
    while (tally.tried < pixels) {
        int sw = 0, sh = 0, dw = 0, dh = 0;
        switch (calls % 10) {
        case 0:
        case 1:
        case 2:
        case 3: // small pictures either way
            sw = 1 + static_cast<int>(Below(64));
            sh = 1 + static_cast<int>(Below(64));
            dw = 1 + static_cast<int>(Below(96));
            dh = 1 + static_cast<int>(Below(96));
            break;
        case 4:
        case 5: { // camera frames to thumbnails of their proportions
            static constexpr int Frames[][2]
                = { { 320, 240 }, { 352, 288 }, { 640, 480 }, { 800, 600 }, { 1280, 720 }, { 1920, 1080 } };
            const auto& frame = Frames[Below(6)];
            sw = frame[0];
            sh = frame[1];
            dw = 16 + static_cast<int>(Below(240));
            dh = static_cast<int>(static_cast<int64_t>(dw) * sh / sw);
            break;
        }
        case 6:
        case 7: // strong enlargements
            sw = 1 + static_cast<int>(Below(8));
            sh = 1 + static_cast<int>(Below(8));
            dw = 1 + static_cast<int>(Below(200));
            dh = 1 + static_cast<int>(Below(200));
            break;
        case 8: // one row or column, lengths whose 32-bit products wrap
            if (Below(2) == 0) {
                sw = 1 + static_cast<int>(Below(70000));
                sh = 1 + static_cast<int>(Below(2));
                dw = 1 + static_cast<int>(Below(70000));
                dh = 1;
            } else {
                sw = 1;
                sh = 1 + static_cast<int>(Below(70000));
                dw = 1 + static_cast<int>(Below(2));
                dh = 1 + static_cast<int>(Below(70000));
            }
            break;
        default: // near the same size
            sw = 2 + static_cast<int>(Below(160));
            sh = 2 + static_cast<int>(Below(160));
            dw = sw + static_cast<int>(Below(5)) - 2;
            dh = sh + static_cast<int>(Below(5)) - 2;
            break;
        }
        Bitmap picture(sw, sh);
        const uint64_t kind = Below(3);
        for (uint8_t& byte : picture.pixels) // random, white with specks, or two levels
            byte = kind == 0 ? static_cast<uint8_t>(random64())
                : kind == 1  ? (Below(50) == 0 ? static_cast<uint8_t>(random64()) : uint8_t { 255 })
                             : (Below(2) == 0 ? uint8_t { 0 } : uint8_t { 255 });
        Bitmap viaX87 = picture;
        Bitmap viaEmulation = std::move(picture);
        ResampleBitmapWith<X87Arithmetic>(viaX87, dw, dh);
        ResampleBitmapWith<EmulatedArithmetic>(viaEmulation, dw, dh);
        ++calls;
        for (std::size_t i = 0; i < viaX87.pixels.size(); i += 3)
            tally.Note(std::memcmp(&viaX87.pixels[i], &viaEmulation.pixels[i], 3) == 0,
                std::to_string(sw) + "x" + std::to_string(sh) + " to " + std::to_string(dw) + "x"
                    + std::to_string(dh) + ", pixel " + std::to_string(i / 3));
    }
}
} // namespace

int main(int argc, char** argv)
{
    const uint64_t inputs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    random64.seed(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);

    Tally percent { "CompareFrames: percentage, random" };
    Tally percentAll { "CompareFrames: percentage, every count" };
    Percentages(inputs, percent, percentAll);
    percent.Report();
    percentAll.Report();

    Tally pixels { "ResampleBitmap: destination pixels" };
    uint64_t calls = 0;
    Resamples(inputs, pixels, calls);
    pixels.Report();
    std::printf("  (in %" PRIu64 " calls)\n", calls);

    Tally source { "ResampleBitmap step: source coordinate" };
    Tally complement { "ResampleBitmap step: 1 - fraction" };
    Tally weight { "ResampleBitmap step: weight" };
    Steps(inputs, source, complement, weight);
    source.Report();
    complement.Report();
    weight.Report();

    const bool agree = percent.differed + percentAll.differed + pixels.differed + source.differed
            + complement.differed + weight.differed
        == 0;
    std::printf(agree ? "The two arithmetics agree on every input.\n" : "THE ARITHMETICS DISAGREE.\n");
    return agree ? 0 : 1;
}
