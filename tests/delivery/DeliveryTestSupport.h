#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the delivery tests share beside tests/support's scratch folder and file bytes.

// The process's current directory, with a trailing "/" as the program names folders.
std::string CurrentDirectory();
// Bytes that a text-mode transfer would alter (CR, LF, CR LF, NUL, high bytes), of which
// no 8 bytes at a multiple of 8 repeat anywhere in the picture, nor in one of another seed
// below 2^24: a block lost, sent twice or out of its place changes the bytes.
std::string BinaryPicture(std::size_t size, unsigned seed);
// How many descriptors this process holds open now.
int OpenDescriptors();
// The text of the Exception that call throws, or "<no error>".
std::string ErrorOf(const std::function<void()>& call);
