#pragma once

#include <string>

// The outside programs the tests check our files with (cjpeg, djpeg, ffmpeg,
// ffprobe), run through the shell.

// Runs a command line; fails the current test when it does not exit with 0.
void RunCommand(const std::string& commandLine);

// Runs a command line and answers its standard output; throws
// std::runtime_error when it cannot run or does not exit with 0.
std::string CommandOutput(const std::string& commandLine);

// Quotes a path for the shell.
std::string Quoted(const std::string& path);
