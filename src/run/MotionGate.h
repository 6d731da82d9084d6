#pragma once

#include "imaging/Bitmap.h"

#include <optional>

// The frame of the previous motion check, or none before the first check since
// the program started. Kept across runs; released when the main window closes.
extern std::optional<Bitmap> PreviousFrame;

// The difference value when there is no previous frame: above any threshold.
inline constexpr int NoPreviousFrameDifference = 101;

// The difference value between the previous frame and the current one: the
// percentage (0 to 100) of pixels in which a colour channel changed by more than
// 255 - sensitivity (sensitivity 0 to 255, the position of Tsensibilite), -1
// when the sizes differ, NoPreviousFrameDifference without a previous frame.
// Frames of the same size are both turned into pf24bit.
int MotionDifference(std::optional<Bitmap>& previous, Bitmap& current, int sensitivity);

// Whether a check takes a picture: the difference reaches the threshold (the
// position of Tseuil, 0 to 100). A check without a previous frame always does,
// one between frames of different sizes never does.
bool MotionGatePasses(int difference, int threshold);
