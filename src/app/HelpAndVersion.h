#pragma once

#include <optional>

// --help and --version, answered before anything else starts (no display, no
// camera, no settings file): the usage or the version on standard output.
// Answers the exit status when the command line holds either of them (0, or 1
// when standard output could not take the text), and nothing otherwise.
std::optional<int> AnswerHelpOrVersion(int argc, char* argv[]);

// An argument that the program the command line asks for does not take
// (app/CommandLine's RefusedArgument), answered before anything else starts
// (before the desktop program and before any Qt application, so with a
// display or without): the reason on standard error, then the usage lines
// unless the reason names the options itself, and status 2. Nothing when
// every argument is taken.
std::optional<int> RefuseUnknownArgument(int argc, char* argv[]);
