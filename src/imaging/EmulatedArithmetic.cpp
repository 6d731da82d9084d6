#include "imaging/EmulatedArithmetic.h"

#include <mpfr.h>

// Every MPFR number here has a 64-bit significand and every operation rounds to
// nearest, ties to even (MPFR_RNDN), so each one gives the x87's result as
// long as the exact value stays inside the x87's exponent range (where the
// x87 has neither overflow nor subnormals). MPFR's own range is wider still, so
// it never rounds where the x87 would not. The values met here stay far
// inside: coordinates below 2^32 whose fractions, when not 0, are above
// 2^-40 (a quotient by a 32-bit size), their squares, the inverses of their
// square roots and the channel sums all lie between 2^-100 and 2^100 when
// they are not 0. A double stored from an
// extended value is mpfr_get_d with MPFR_RNDN: one rounding of that 64-bit
// value to 53 bits, as the x87's store makes; a double read into an MPFR
// number (mpfr_set_d) is exact. Infinities and not-a-numbers (a weight of
// 1 / sqrt(0)) follow IEEE 754 in MPFR as on the x87.

namespace {
constexpr mpfr_prec_t ExtendedBits = 64;

int32_t Truncate(const mpfr_t value)
{
    if (mpfr_nan_p(value) || mpfr_cmp_d(value, -2147483649.0) <= 0 || mpfr_cmp_d(value, 2147483648.0) >= 0)
        return 0;
    return static_cast<int32_t>(mpfr_get_si(value, MPFR_RNDZ));
}

int BitLength(uint64_t n)
{
    int length = 0;
    for (; n != 0; n >>= 1)
        ++length;
    return length;
}

// 2^k modulo 25.
uint64_t PowerOfTwoModulo25(int k)
{
    uint64_t power = 1;
    for (int i = 0; i < k; ++i)
        power = power * 2 % 25;
    return power;
}

// Whether n (1 <= n < 2^39), rounded to extended as n / 100 and multiplied back
// by 100 with a second rounding, lands below n. See Percent for the reasoning.
bool HundredthLandsBelow(uint64_t n)
{
    if (n % 25 == 0)
        return false; // n / 100 = (n / 25) / 4 is exact, and so is the product
    const int length = BitLength(n);
    // k puts n * 2^k / 25 in [2^63, 2^64): n * 2^(69 - length) is in
    // [2^68, 2^69); one less when that is at or above 25 * 2^64.
    int k = 69 - length;
    bool below2To68 = false;
    if ((n << 5) >= (uint64_t { 25 } << length)) {
        --k;
        below2To68 = true; // n * 2^k <= 2^68 - 2^k, and |j| < 2^k
    }
    // j: the whole number in [-12, 12] that makes n * 2^k + j a multiple of 25.
    const auto remainder = static_cast<int>(n % 25 * PowerOfTwoModulo25(k) % 25);
    const int j = remainder <= 12 ? -remainder : 25 - remainder;
    if (!below2To68)
        below2To68 = (n & (n - 1)) == 0 && j < 0; // n * 2^k = 2^68 exactly
    return below2To68 && j <= -9;
}
} // namespace

struct EmulatedArithmetic::Registers {
    mpfr_t value;
    mpfr_t other;
    mpfr_t acc;
    mpfr_t weight[4];

    Registers()
    {
        mpfr_inits2(ExtendedBits, value, other, acc, weight[0], weight[1], weight[2], weight[3],
            static_cast<mpfr_ptr>(nullptr));
    }
    ~Registers()
    {
        mpfr_clears(
            value, other, acc, weight[0], weight[1], weight[2], weight[3], static_cast<mpfr_ptr>(nullptr));
    }
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;
};

EmulatedArithmetic::EmulatedArithmetic()
    : registers(std::make_unique<Registers>())
{
}

EmulatedArithmetic::~EmulatedArithmetic() = default;

// The percentage without floating point. With count c and total t:
// - t = 0 gives a not-a-number (c = 0) or an infinity, and c = 0 gives a zero:
//   0 either way. Otherwise rounding to nearest and truncation are symmetric,
//   so we work with a = |c| and b = |t| (1 <= a, b <= 2^31) and put the sign
//   back at the end. Let v = 100a / b exactly and p the computed value.
// - q = (a / b)(1 + e1) and p = 100q(1 + e2) with |e1|, |e2| <= 2^-64, so
//   |p - v| < 2^-62 v = 100a / (b 2^62) < 1 / b, because 100a < 2^62.
// - When b does not divide 100a, v lies at least 1 / b from every whole
//   number, so p lies strictly between the same two whole numbers as v and
//   truncates to floor(v).
// - When b divides 100a, v is a whole number n and a / b = n / 100, so p
//   depends on n alone. q = x / 4 with x = n / 25 rounded. When 25 divides n,
//   x is exact (n / 25 < 2^33) and p = n. Otherwise write x = Q 2^-k with
//   2^63 <= Q < 2^64. 25 is odd, so n 2^k is no multiple of 25 and the
//   rounding had no tie: 25Q = n 2^k + j, with j the one whole number in
//   [-12, 12] that makes the sum a multiple of 25. Then 100q = 25Q 2^-k, and
//   25Q has 68 or 69 bits, so its rounding to 64 bits keeps multiples of
//   u = 16 or 32. n 2^k is one (k >= 30). With u = 32, |j| <= 12 < u / 2 rounds
//   back to n 2^k; with u = 16, |j| < 8 does too, |j| = 8 is a tie that goes to
//   the even multiple n 2^k, and |j| >= 9 moves 16 away in the direction of j.
//   So p < n, and the result is n - 1, exactly when 25Q < 2^68 and j <= -9
//   (53 of 100 pixels: j = -12, 52 %; 59 of 100: j = -11, 58 %).
int32_t EmulatedArithmetic::Percent(int32_t count, int32_t total)
{
    if (count == 0 || total == 0)
        return 0;
    const bool negative = (count < 0) != (total < 0);
    const auto a = static_cast<uint64_t>(count < 0 ? -static_cast<int64_t>(count) : count);
    const auto b = static_cast<uint64_t>(total < 0 ? -static_cast<int64_t>(total) : total);
    const uint64_t hundredA = 100 * a;
    uint64_t whole = hundredA / b;
    if (hundredA % b == 0 && HundredthLandsBelow(whole))
        --whole;
    // In 32 bits: p < 2^31 when positive, p > -2^31 - 1 when negative.
    if (negative)
        return whole <= 2147483648u ? static_cast<int32_t>(-static_cast<int64_t>(whole)) : 0;
    return whole <= 2147483647u ? static_cast<int32_t>(whole) : 0;
}

SourcePoint EmulatedArithmetic::Source(int32_t product, int32_t size)
{
    mpfr_ptr s = registers->value;
    mpfr_set_si(s, product, MPFR_RNDN); // exact: 32 bits
    mpfr_div_si(s, s, size, MPFR_RNDN);
    mpfr_sub_d(s, s, 0.5, MPFR_RNDN);
    return { Truncate(s), mpfr_get_d(s, MPFR_RNDN) };
}

double EmulatedArithmetic::Complement(double value)
{
    mpfr_ptr x = registers->value;
    mpfr_set_d(x, value, MPFR_RNDN);
    mpfr_ui_sub(x, 1, x, MPFR_RNDN);
    return mpfr_get_d(x, MPFR_RNDN);
}

double EmulatedArithmetic::Weight(double a, double b)
{
    mpfr_ptr x = registers->value;
    mpfr_ptr y = registers->other;
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_sqr(x, x, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    mpfr_sqr(y, y, MPFR_RNDN);
    mpfr_add(x, x, y, MPFR_RNDN);
    mpfr_sqrt(x, x, MPFR_RNDN);
    mpfr_ui_div(x, 1, x, MPFR_RNDN);
    return mpfr_get_d(x, MPFR_RNDN);
}

double EmulatedArithmetic::Sum(const double* weights, int used)
{
    mpfr_ptr sum = registers->value;
    mpfr_set_zero(sum, 1);
    for (int i = 0; i < used; ++i)
        mpfr_add_d(sum, sum, weights[i], MPFR_RNDN);
    return mpfr_get_d(sum, MPFR_RNDN);
}

void EmulatedArithmetic::Blend(
    const uint8_t* const* neighbours, const double* weights, int used, double sum, uint8_t* out)
{
    for (int i = 0; i < used; ++i)
        mpfr_set_d(registers->weight[i], weights[i], MPFR_RNDN);
    mpfr_ptr acc = registers->acc;
    mpfr_ptr term = registers->value;
    for (int channel = 0; channel < 3; ++channel) {
        mpfr_set_zero(acc, 1);
        for (int i = 0; i < used; ++i) {
            // A channel (8 bits) times a weight (53 bits) fits in 64 bits: exact.
            mpfr_mul_ui(term, registers->weight[i], neighbours[i][channel], MPFR_RNDN);
            mpfr_add(acc, acc, term, MPFR_RNDN);
        }
        mpfr_div_d(acc, acc, sum, MPFR_RNDN);
        out[channel] = static_cast<uint8_t>(Truncate(acc));
    }
}
