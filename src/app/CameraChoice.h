#pragma once

#include "capture/DriverList.h"
#include "settings/StoredSettings.h"

#include <memory>
#include <string>

// The camera of a run, headless or in the windows: --camera when it names one
// (a webcam, the test camera, a network camera's address), else the network
// camera of the section [CAMERA] of torvelle.ini (so that its login is never
// on a command line), else every webcam. Null, with what to say in `refusal`,
// for a --camera or an "Adresse" that names nothing. A login in --camera is
// then taken out of argv, so that the process's command line no longer shows
// it. networkModule: where torvelle-netcam.so is.
std::shared_ptr<DriverList> ChosenCamera(int argc, char* argv[], const StoredSettingsRead& read,
    const std::string& networkModule, std::string& refusal);
