/*
 * Gives drivers their default behaviour: no way to reopen, the look-now call ignored, and a KeepUp
 * that reads without waiting.
 */
#include "capture/CaptureDriver.h"

#include "capture/DriverList.h"

CaptureDriver::~CaptureDriver() = default;

DriverReopener CaptureDriver::Reopener() const
{
    return {};
}

FrameResult CaptureDriver::KeepUp(Bitmap& frame)
{
    return ReadFrame(frame, 0);
}

int CaptureDriver::KeepUpIntervalMs() const
{
    return 0;
}

void CaptureDriver::SetLookNow(std::function<void()>) { }

DriverList::~DriverList() = default;
