#include "capture/CaptureDriver.h"

#include "capture/DriverList.h"

CaptureDriver::~CaptureDriver() = default;

DriverList::~DriverList() = default;
