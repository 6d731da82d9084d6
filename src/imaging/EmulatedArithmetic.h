#pragma once

#include "imaging/ExtendedArithmetic.h"

#include <cstdint>
#include <memory>

// The extended-precision steps on any processor, without the x87 unit and
// without touching the floating-point environment: the percentage by
// whole-number reasoning, the rest with GNU MPFR numbers of a 64-bit
// significand rounded to nearest (see EmulatedArithmetic.cpp for why each
// gives the x87's result to the bit). One object holds its MPFR numbers for
// the length of a routine call; it is not shared between threads.
class EmulatedArithmetic {
public:
    EmulatedArithmetic();
    ~EmulatedArithmetic();
    EmulatedArithmetic(const EmulatedArithmetic&) = delete;
    EmulatedArithmetic& operator=(const EmulatedArithmetic&) = delete;

    int32_t Percent(int32_t count, int32_t total);
    SourcePoint Source(int32_t product, int32_t size);
    double Complement(double value);
    double Weight(double a, double b);
    double Sum(const double* weights, int used);
    void Blend(const uint8_t* const* neighbours, const double* weights, int used, double sum, uint8_t* out);

private:
    struct Registers;
    std::unique_ptr<Registers> registers;
};

static_assert(ExtendedArithmetic<EmulatedArithmetic>);
