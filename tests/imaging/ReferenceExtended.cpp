/*
 * Does arithmetic with a 64-bit significand on GNU MPFR, and is compiled only where long double is
 * not the x87 format. Every constructor goes through the private default one, which ties the MPFR
 * value to the object's own limbs. Each operator then computes into such a fresh result, rounded
 * once to nearest.
 */
#include "ReferenceExtended.h"

#if !TORVELLE_HAVE_X87
namespace {
constexpr mpfr_prec_t Bits = 64;
}

ReferenceExtended::ReferenceExtended()
{
    mpfr_custom_init(limbs, Bits);
    // The value starts as zero and keeps a pointer to this object's limbs, so there is nothing to
    // clear and no destructor is needed.
    mpfr_custom_init_set(value, MPFR_ZERO_KIND, 0, Bits, limbs);
}

ReferenceExtended::ReferenceExtended(int v)
    : ReferenceExtended()
{
    mpfr_set_si(value, v, MPFR_RNDN);
}

ReferenceExtended::ReferenceExtended(double v)
    : ReferenceExtended()
{
    // Exact, since a double's 53-bit significand fits in 64 bits.
    mpfr_set_d(value, v, MPFR_RNDN);
}

ReferenceExtended::ReferenceExtended(const ReferenceExtended& other)
    : ReferenceExtended()
{
    // Copies the number, not the struct: a memberwise copy would leave value pointing at the other
    // object's limbs.
    mpfr_set(value, other.value, MPFR_RNDN);
}

ReferenceExtended& ReferenceExtended::operator=(const ReferenceExtended& other)
{
    mpfr_set(value, other.value, MPFR_RNDN);
    return *this;
}

ReferenceExtended::operator double() const
{
    return mpfr_get_d(value, MPFR_RNDN);
}

ReferenceExtended::operator int() const
{
    // Drops the fraction, so -2.7 gives -2.
    return static_cast<int>(mpfr_get_si(value, MPFR_RNDZ));
}

ReferenceExtended operator+(const ReferenceExtended& a, const ReferenceExtended& b)
{
    ReferenceExtended r;
    mpfr_add(r.value, a.value, b.value, MPFR_RNDN);
    return r;
}

ReferenceExtended operator-(const ReferenceExtended& a, const ReferenceExtended& b)
{
    ReferenceExtended r;
    mpfr_sub(r.value, a.value, b.value, MPFR_RNDN);
    return r;
}

ReferenceExtended operator*(const ReferenceExtended& a, const ReferenceExtended& b)
{
    ReferenceExtended r;
    mpfr_mul(r.value, a.value, b.value, MPFR_RNDN);
    return r;
}

ReferenceExtended operator/(const ReferenceExtended& a, const ReferenceExtended& b)
{
    ReferenceExtended r;
    mpfr_div(r.value, a.value, b.value, MPFR_RNDN);
    return r;
}

bool operator<=(const ReferenceExtended& a, const ReferenceExtended& b)
{
    // False when either side is NaN.
    return mpfr_lessequal_p(a.value, b.value) != 0;
}

bool operator>=(const ReferenceExtended& a, const ReferenceExtended& b)
{
    return mpfr_greaterequal_p(a.value, b.value) != 0;
}

ReferenceExtended sqrt(const ReferenceExtended& a)
{
    ReferenceExtended r;
    mpfr_sqrt(r.value, a.value, MPFR_RNDN);
    return r;
}

bool isnan(const ReferenceExtended& a)
{
    return mpfr_nan_p(a.value) != 0;
}
#endif
