#pragma once

// The video compilation from the command line, for machines without a
// display: the video window's compilation (same recorder, same loop, same
// texts) with its choices taken from the arguments instead of its controls.
//
//   torvelle --compile-video=FOLDER [--rate=N] [--codec=NAME] [--overwrite]
//   torvelle --codec=list
//
// --rate is the track bar's position (1 to 25, 12 by default); --codec the
// FFmpeg encoder name of one of the compressors the dialog offers, with that
// compressor's default options (mjpeg by default); an existing video.avi is
// replaced only with --overwrite. No window, no display and no camera are
// used.

// Whether the command line asks for it is app/CommandLine's
// CompileVideoRequested, which `torvelle` asks too.

// Runs it. Standard output gets "Image n° 0001" for each frame added (updated
// in place on a terminal, one line each otherwise) and then the video's full
// name; standard error gets the reason when nothing or not everything was
// done. SIGINT and SIGTERM stop the compilation as "STOP" does: the frames
// added so far make the video. Answers the exit status: 0 when the video is
// complete (also after such a stop) or the list was printed; 2 when the
// arguments or a check refuse (no folder, no first picture, an existing video
// without --overwrite, an unknown compressor or rate), and nothing is
// written; 1 after an error while writing (a damaged picture, a full disk),
// with the frames written before it kept as a playable video.
int RunCompileVideo(int argc, char* argv[]);
