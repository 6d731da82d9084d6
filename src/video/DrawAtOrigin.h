#pragma once

#include "imaging/Bitmap.h"

// Draws `picture` (any form) onto the pf24bit `canvas` with its top-left corner
// at (0,0), without scaling: what lies beyond the canvas's right or bottom edge
// is cut off, and the canvas keeps its own pixels wherever the picture does not
// reach. Throws Exception when either bitmap's layout is inconsistent or the
// canvas is not pf24bit.
void DrawAtOrigin(const Bitmap& picture, Bitmap& canvas);
