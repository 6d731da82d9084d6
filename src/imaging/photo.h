#pragma once

#include "imaging/Bitmap.h"

// The two image routines of the capture runs: the frame difference measure of
// the motion gate and the smooth resampler of the thumbnails. Their arithmetic
// (x87 extended precision, the roundings to double, the truncations) is part of
// their result: the same frames give the same numbers to the bit.

// The percentage (0 to 100, truncated) of pixels in which at least one colour
// channel differs by more than Tolerance between the two frames, or -1 when
// their widths or heights differ (then nothing is converted). When the sizes
// match both frames are first turned into pf24bit in place; their pixels are
// otherwise left alone. Two empty frames give 0.
int CompareFrames(Bitmap& first, Bitmap& second, int Tolerance);

// Replaces the bitmap, in place, with a smoothly resized pf24bit copy of itself
// of width x height pixels: each pixel blends up to four source pixels around
// its point, weighted by the inverse of their distance. An empty source gives a
// black picture of the asked size. A negative size throws Exception.
void ResampleBitmap(Bitmap& bitmap, int width, int height);
