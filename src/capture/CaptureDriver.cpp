#include "capture/CaptureDriver.h"

#include "capture/DriverList.h"

CaptureDriver::~CaptureDriver() = default;

DriverReopener CaptureDriver::Reopener() const
{
    return {};
}

DriverList::~DriverList() = default;
