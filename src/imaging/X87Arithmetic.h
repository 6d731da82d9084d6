#pragma once

#include "imaging/ExtendedArithmetic.h"

#include <cstdint>

// The extended-precision steps on the x87 unit's own 80-bit long double, as g++
// gives it on x86-64. Each operation rounds to 64 bits because the x86-64
// System V ABI starts every process with the x87 precision control at 64 bits
// and round to nearest, and the program never changes either.
class X87Arithmetic {
public:
    int32_t Percent(int32_t count, int32_t total);
    SourcePoint Source(int32_t product, int32_t size);
    double Complement(double value);
    double Weight(double a, double b);
    double Sum(const double* weights, int used);
    void Blend(const uint8_t* const* neighbours, const double* weights, int used, double sum, uint8_t* out);
};

static_assert(ExtendedArithmetic<X87Arithmetic>);
