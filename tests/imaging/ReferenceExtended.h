#pragma once

// The number type of the plain transcriptions that the imaging tests check the
// routines against: extended precision, a 64-bit significand with every
// operation rounded to nearest. Where long double is the x87 format it is long
// double itself; elsewhere a small type over GNU MPFR, for these tests alone.
#if TORVELLE_HAVE_X87
using ReferenceExtended = long double;
#else
#include <mpfr.h>

class ReferenceExtended {
public:
    ReferenceExtended(int value);
    ReferenceExtended(double value);
    ReferenceExtended(const ReferenceExtended& other);
    ReferenceExtended& operator=(const ReferenceExtended& other);

    // Rounded to a double; truncated toward zero (the value must fit).
    explicit operator double() const;
    explicit operator int() const;

    friend ReferenceExtended operator+(const ReferenceExtended& a, const ReferenceExtended& b);
    friend ReferenceExtended operator-(const ReferenceExtended& a, const ReferenceExtended& b);
    friend ReferenceExtended operator*(const ReferenceExtended& a, const ReferenceExtended& b);
    friend ReferenceExtended operator/(const ReferenceExtended& a, const ReferenceExtended& b);
    friend bool operator<=(const ReferenceExtended& a, const ReferenceExtended& b);
    friend bool operator>=(const ReferenceExtended& a, const ReferenceExtended& b);
    friend ReferenceExtended sqrt(const ReferenceExtended& a);
    friend bool isnan(const ReferenceExtended& a);

private:
    ReferenceExtended();
    // The significand lives in the object itself (MPFR's custom interface), so
    // that the many temporaries of a transcription allocate nothing.
    mp_limb_t limbs[(64 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS];
    mpfr_t value;
};
#endif
