/*
 * Copies the stored picture out, unless failing is set.
 */
#include "FixedFrameDriver.h"

FrameResult FixedFrameDriver::ReadFrame(Bitmap& frame, int)
{
    if (failing)
        return FrameResult::Failed;
    frame = picture;
    return FrameResult::NewFrame;
}
