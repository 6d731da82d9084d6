#pragma once

// The program with windows (the main window and the others, and the video
// compilation from the command line) is a program of its own,
// torvelle-desktop, so that a headless run never loads Qt Widgets or FFmpeg.
// `torvelle` hands every command line it does not answer itself to it.

// Replaces this process with the desktop program, given the same arguments,
// found beside this program (a build tree) or at its installed place,
// desktopFromProgram away from this program's folder. Answers only when that
// fails: 1, with the reason on standard error.
int RunDesktopProgram(int argc, char* argv[], const char* desktopFromProgram);

#include <string>

// A part of the program installed beside the desktop program (torvelle-desktop
// itself, the network camera module): beside this program (a build tree, or
// the desktop program asking), else partsFromProgram away from this program's
// folder.
std::string ProgramPartPath(const char* name, const char* partsFromProgram);
