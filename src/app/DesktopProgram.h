#pragma once

#include <optional>

// The program with windows (the main window and the others, and the video
// compilation from the command line) is a program of its own,
// torvelle-desktop, so that a headless run never loads Qt Widgets or FFmpeg.
// `torvelle` hands every command line it does not answer itself to it.

// Replaces this process with the desktop program, given the same arguments,
// found beside this program (a build tree) or at its installed place,
// desktopFromProgram away from this program's folder. Answers only when that
// fails: 1, with the reason on standard error.
int RunDesktopProgram(int argc, char* argv[], const char* desktopFromProgram);

// The windows need a display: an X11 or Wayland one (DISPLAY,
// WAYLAND_DISPLAY), or a Qt platform that the user chose (QT_QPA_PLATFORM,
// offscreen for instance). Without any of them, where Qt would abort, says on
// standard error that there is no display and which command lines need none
// (--headless, --compile-video), and answers status 2; nothing otherwise.
std::optional<int> RefuseWindowsWithoutDisplay();

#include <string>

// A part of the program installed beside the desktop program (torvelle-desktop
// itself, the network camera module): beside this program (a build tree, or
// the desktop program asking), else partsFromProgram away from this program's
// folder.
std::string ProgramPartPath(const char* name, const char* partsFromProgram);
