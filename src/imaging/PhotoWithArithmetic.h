#pragma once

#include "imaging/Bitmap.h"
#include "imaging/ExtendedArithmetic.h"

// CompareFrames and ResampleBitmap over a given arithmetic, for the tests and
// the tools that hold the two arithmetics side by side. They exist for
// EmulatedArithmetic everywhere and for X87Arithmetic where the build has it
// (TORVELLE_HAVE_X87). The program itself calls the routines of photo.h.
template <ExtendedArithmetic Arithmetic> int CompareFramesWith(Bitmap& first, Bitmap& second, int Tolerance);

template <ExtendedArithmetic Arithmetic> void ResampleBitmapWith(Bitmap& bitmap, int width, int height);
