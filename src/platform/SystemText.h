#pragma once

#include <string>

// The system's description of errno value errnum, as a sentence ("No space
// left on device.").
std::string SystemDescription(int errnum);
