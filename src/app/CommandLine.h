#pragma once

#include <string>

// Whether the argument `option` ("--headless") is on the command line.
bool HasOption(int argc, char* argv[], const char* option);

// The text after `prefix` ("--camera=") on the command line, as its bytes;
// empty without the option. The last one given counts.
std::string OptionValue(int argc, char* argv[], const char* prefix);
