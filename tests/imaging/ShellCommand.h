#pragma once

#include <string>

// The imaging tests run the outside programs (cjpeg, djpeg, ffmpeg) through
// the shell.
namespace imagingtest {
// Runs a shell command line; fails the test when it does not exit with 0.
void RunCommand(const std::string& commandLine);

// Quotes a path for the shell.
std::string Quoted(const std::string& path);
} // namespace imagingtest
