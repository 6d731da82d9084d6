#pragma once

// Running without any window shown: the program's own windows stay hidden
// (Qt's offscreen platform), journal lines go to standard output and the texts
// of message and error boxes to standard error.

// Whether the command line asks for it (--headless).
bool HeadlessRequested(int argc, char* argv[]);

// Call before the QApplication exists: chooses the offscreen platform and the
// headless presentation of messages.
void PrepareHeadless();

// Call once the six windows exist, instead of showing the main window: loads
// torvelle.ini as the main window's first activation does and starts a capture
// run as the start button does, then runs the message loop until SIGINT or
// SIGTERM, which stop the run as the stop button does and close the main
// window. Answers the process's exit status: 0 after such a stop, 2 when the
// run could not start (the refusal is on standard error).
int RunHeadless();
