#pragma once

// The working files of a run are named without a folder: they live in the
// current directory, which is the program's folder.

// The camera's frame of the last grab, as a 24-bit bitmap file, for whoever
// reads it: the grab writes it, a grab without a frame removes it.
inline constexpr char GrabbedFrameFile[] = "image.bmp";
