#pragma once

#include <QString>

// Running without any window: the capture run (run/RunCore.h) over a capture
// window of the program's own, with the settings of torvelle.ini. No widget
// is made and neither Qt Widgets nor FFmpeg is loaded: a Qt Gui application on
// the offscreen platform serves the fonts of the stamp. Journal lines go to
// standard output, flushed, and nowhere else; an alert (the webcam lost, found
// again) to standard error as well; the texts of message and error boxes go to
// standard error.

// Whether the command line asks for it (--headless).
bool HeadlessRequested(int argc, char* argv[]);

// The whole headless program: connects the camera that --camera chooses (as
// the capture component does), loads torvelle.ini as the main window's first
// activation does, starts a capture run as the start button does, then runs
// the message loop until SIGINT or SIGTERM, which stop the run as the stop
// button does. dataFromProgram is the path from the program's folder to the
// installed data (for --own-folder's help page), partsFromProgram the path
// to the installed parts (the network camera module). Answers the process's exit
// status: 0 after such a stop; 1 when the working folder or the signals cannot
// be had; 2 for an unknown --camera, no webcam, or a run that could not start
// (each said once on standard error).
int RunHeadless(int argc, char* argv[], const QString& dataFromProgram, const char* partsFromProgram = ".");
