#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whole files, read or written at once, for the tests that check bytes on
// disk. A file that cannot be read or written fails the current test, with
// its path and the reason; the reader then answers no bytes. They go through
// the standard library's streams, not through the program's own whole-file
// input and output (imaging/FileBytes.h), so that the tests of that code do
// not check it with itself. QtFileBytes.h gives the same pair in Qt's types.
std::vector<std::uint8_t> ReadBytes(const std::string& path);

// Replaces the file's content, making the file when it is missing.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The same pair for bytes held in a std::string, as the FTP tests hold their
// pictures (the scripted server gives back what it stored as strings too).
std::string ReadByteString(const std::string& path);
void WriteByteString(const std::string& path, std::string_view bytes);
