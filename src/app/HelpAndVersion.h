#pragma once

#include <optional>

// --help and --version, answered before anything else starts (no display, no
// camera, no settings file): the usage or the version on standard output.
// Answers the exit status when the command line holds either of them (0, or 1
// when standard output could not take the text), and nothing otherwise.
std::optional<int> AnswerHelpOrVersion(int argc, char* argv[]);
