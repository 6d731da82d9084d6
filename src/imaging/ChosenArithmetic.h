#pragma once

// The arithmetic that CompareFrames and ResampleBitmap use in this build,
// chosen when the program is configured (CMake's TORVELLE_ARITHMETIC: the x87
// unit on x86-64 by default, the emulation elsewhere).
#if TORVELLE_ARITHMETIC_X87
#include "imaging/X87Arithmetic.h"
using ChosenArithmetic = X87Arithmetic;
#else
#include "imaging/EmulatedArithmetic.h"
using ChosenArithmetic = EmulatedArithmetic;
#endif
