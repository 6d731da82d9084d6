#pragma once

#include "PnmFile.h"
#include "imaging/Bitmap.h"

#include <cstdint>
#include <string>

// The imaging tests' pictures: made from a seed, and passed to and from the
// outside programs (cjpeg, djpeg, ffmpeg) that read and write the same
// formats as we do.
namespace imagingtest {
// A pf24bit bitmap of random pixels, the same for the same seed.
Bitmap RandomBitmap(int width, int height, uint32_t seed);

// A smooth picture (gradients and a disc) that compresses like a camera frame.
Bitmap ScenePicture(int width, int height);

// Binary PPM (P6, red-green-blue) of a pf24bit bitmap, as cjpeg reads it.
void WritePpm(const std::string& path, const Bitmap& bitmap);
// A PNM picture as a pf24bit bitmap, grey samples on all three channels.
Bitmap BitmapOf(const PnmPicture& picture);
} // namespace imagingtest
