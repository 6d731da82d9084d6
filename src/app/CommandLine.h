#pragma once

#include <optional>
#include <string>

// Whether the argument `option` ("--headless") is on the command line.
bool HasOption(int argc, char* argv[], const char* option);

// The text after `prefix` ("--camera=") on the command line, as its bytes;
// empty without the option. The last one given counts.
std::string OptionValue(int argc, char* argv[], const char* prefix);

// Whether the command line asks for the video compilation: an argument
// --compile-video=... or --codec=....
bool CompileVideoRequested(int argc, char* argv[]);

// The first argument that the program the command line asks for does not
// take, as the reason said to the user ("torvelle: --sun : option inconnue");
// nothing when it takes them all. The video compilation takes
// --compile-video=, --rate=, --codec= and --overwrite; a capture, in the
// windows or headless, --headless, --camera=, --test-camera-unplug= and
// --own-folder. No argument stands without an option's name (the programs
// read no file or address but through an option), and Qt's own options
// (-platform, -style...) are not taken: their environment variables are.
// --help and --version are answered before this is asked.
std::optional<std::string> RefusedArgument(int argc, char* argv[]);
