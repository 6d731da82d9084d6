#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whole-file input and output for the picture files: one read or one write
// system call for the whole content (repeated only if the kernel transfers
// less), so a frame never costs a call per row. Errors throw Exception with
// the path and the system's reason.

// Reads up to count bytes of the open file at offset into `into`; answers how
// many came (fewer only at the file's end). Throws Exception on a read error.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* into, std::size_t count)>;

// The largest size that a picture file's own header can justify, asked of the
// file's first bytes through readAt before anything is allocated for the file
// (imaging/PictureFileSize.h has those of bitmap and JPEG files).
using LargestJustifiedSize = std::function<std::uint64_t(const ReadAt& readAt, std::uint64_t fileSize)>;

// Reads the whole file, unless it is larger than largestSize says its header
// justifies: that throws Exception (in French, with both sizes) before the
// file's bytes are read or allocated.
std::vector<uint8_t> ReadFileBytes(const std::string& path, const LargestJustifiedSize& largestSize);

// A run of bytes that a file is written from, without copying it first.
struct FilePiece {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
// The text of those errors: what failed ("Cannot open file"), the path, the
// system's reason for errorNumber.
std::string FileErrorText(const char* what, const std::string& path, int errorNumber);

// Writes the file in place (created when missing, cut to its new length), the
// cheapest write for a working file rewritten many times a second.
void WriteFileBytes(const std::string& path, const uint8_t* data, std::size_t size);
// Writes the pieces one after the other as the whole file, gathered by the
// kernel (writev), a few system calls for any number of pieces.
void WriteFilePieces(const std::string& path, const std::vector<FilePiece>& pieces);

// Writes the bytes to a hidden temporary file beside path, then renames it over
// path: a reader of the folder, or the program after a full disk, finds the
// earlier file or the whole new one, never part of it. On failure the
// temporary file is removed, path is left as it was and Exception is thrown.
void ReplaceFileBytes(const std::string& path, const uint8_t* data, std::size_t size);
