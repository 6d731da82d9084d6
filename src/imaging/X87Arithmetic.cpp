/*
 * Carries out the rounding-sensitive steps of comparing and resampling in long double, narrowing a
 * result only when it is handed back. The class holds no state: the caller passes the results of
 * Weight to Sum, and both to Blend.
 */
#include "imaging/X87Arithmetic.h"

#include <cmath>

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
    "X87Arithmetic needs long double with a 64-bit significand (x86-64); build with "
    "TORVELLE_ARITHMETIC=emulated elsewhere");

namespace {
int32_t Truncate(long double value)
{
    // Written so that NaN, which fails both comparisons, gives 0 as well. The limits are exclusive
    // because -2147483648.5 still truncates into range.
    if (!(value > -2147483649.0L && value < 2147483648.0L))
        return 0;
    return static_cast<int32_t>(value);
}
} // namespace

int32_t X87Arithmetic::Percent(int32_t count, int32_t total)
{
    const long double ratio = static_cast<long double>(count) / static_cast<long double>(total);
    const long double percent = ratio * 100.0L;
    return Truncate(percent);
}

SourcePoint X87Arithmetic::Source(int32_t product, int32_t size)
{
    // Index 0 gives -0.5, so the whole part is 0 while the fraction stays negative until the
    // caller limits it.
    const long double s = static_cast<long double>(product) / static_cast<long double>(size) - 0.5L;
    return { Truncate(s), static_cast<double>(s) };
}

double X87Arithmetic::Complement(double value)
{
    return static_cast<double>(1.0L - value);
}

double X87Arithmetic::Weight(double a, double b)
{
    const long double la = a;
    const long double lb = b;
    return static_cast<double>(1.0L / std::sqrt(la * la + lb * lb));
}

double X87Arithmetic::Sum(const double* weights, int used)
{
    long double sum = 0.0L;
    for (int i = 0; i < used; ++i)
        sum += weights[i];
    return static_cast<double>(sum);
}

void X87Arithmetic::Blend(
    const uint8_t* const* neighbours, const double* weights, int used, double sum, uint8_t* out)
{
    for (int channel = 0; channel < 3; ++channel) {
        long double acc = 0.0L;
        for (int i = 0; i < used; ++i)
            acc += static_cast<long double>(neighbours[i][channel]) * weights[i];
        // The quotient is truncated, not rounded: 199.9 is stored as 199.
        out[channel] = static_cast<uint8_t>(Truncate(acc / sum));
    }
}
