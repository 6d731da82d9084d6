#pragma once

#include <concepts>
#include <cstdint>

// The steps of CompareFrames and ResampleBitmap whose results follow x87
// extended precision: every operation rounds its exact result to a 64-bit
// significand, to nearest with ties to even, and a value "stored as a double"
// is that extended result rounded once more, to 53 bits. These roundings are
// part of the routines' output (53 of 100 changed pixels give 52 %, some white
// pixels of a thumbnail come out 254), so every platform must make them alike.
//
// Two classes offer the steps with the same results to the bit:
//   X87Arithmetic       the processor's own 80-bit long double (x86-64 only);
//   EmulatedArithmetic  whole-number reasoning and GNU MPFR at 64 bits, on any
//                       processor.
// The routines are written once over either (photo.cpp); the build chooses one
// (ChosenArithmetic.h).
//
// A truncation "into 32 bits" below gives the value truncated toward zero, or
// 0 for a not-a-number, an infinity or a value outside the signed 32-bit range.

// Where a destination column (or row) samples the source, before the limits.
struct SourcePoint {
    int32_t whole; // s truncated into 32 bits
    double fraction; // s stored as a double
};

// (clang-format 14 would take the requirements apart, one brace a line.)
// clang-format off
template <class Arithmetic>
concept ExtendedArithmetic = requires(Arithmetic& arithmetic, int32_t count, int32_t total,
    double value, const double* weights, const uint8_t* const* neighbours, int used, uint8_t* out) {
    // count / total, times 100, truncated into 32 bits; the quotient is rounded
    // first, then the product.
    { arithmetic.Percent(count, total) } -> std::same_as<int32_t>;
    // s = product / size - 0.5, each operation rounded (size > 0).
    { arithmetic.Source(count, total) } -> std::same_as<SourcePoint>;
    // 1 - value, stored as a double.
    { arithmetic.Complement(value) } -> std::same_as<double>;
    // 1 / sqrt(a * a + b * b) from two doubles, each operation rounded, stored
    // as a double.
    { arithmetic.Weight(value, value) } -> std::same_as<double>;
    // The `used` weights added up from the first, stored as a double.
    { arithmetic.Sum(weights, used) } -> std::same_as<double>;
    // For each channel c of three: out[c] = the low byte of the truncation into
    // 32 bits of (sum over i of neighbours[i][c] * weights[i], added up from the
    // first) / sum, where `sum` is the value given for the weights' total.
    { arithmetic.Blend(neighbours, weights, used, value, out) } -> std::same_as<void>;
};
// clang-format on
