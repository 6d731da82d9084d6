/*
 * Scores how far two frames differ and tests that against a threshold; sensitivity is inverted, so
 * 200 tolerates channel changes up to 55.
 */
#include "run/MotionGate.h"

#include "imaging/photo.h"

std::optional<Bitmap> PreviousFrame;

int MotionDifference(std::optional<Bitmap>& previous, Bitmap& current, int sensitivity)
{
    if (!previous)
        return NoPreviousFrameDifference;
    return CompareFrames(*previous, current, 255 - sensitivity);
}

bool MotionGatePasses(int difference, int threshold)
{
    return difference >= threshold;
}
