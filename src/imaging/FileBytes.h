#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Whole-file input and output for the picture files: one read or one write
// system call for the whole content (repeated only if the kernel transfers
// less), so a frame never costs a call per row. Errors throw Exception with
// the path and the system's reason.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A run of bytes that a file is written from, without copying it first.
struct FilePiece {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
// The text of those errors: what failed ("Cannot open file"), the path, the
// system's reason for errorNumber.
std::string FileErrorText(const char* what, const std::string& path, int errorNumber);
void WriteFileBytes(const std::string& path, const uint8_t* data, std::size_t size);
// Writes the pieces one after the other as the whole file, gathered by the
// kernel (writev), a few system calls for any number of pieces.
void WriteFilePieces(const std::string& path, const std::vector<FilePiece>& pieces);
