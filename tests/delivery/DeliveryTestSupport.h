#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the delivery tests share beside tests/support's scratch folder and file bytes.

// The process's current directory, with a trailing "/" as the program names folders.
std::string CurrentDirectory();
// Bytes that a text-mode transfer would alter (CR, LF, CR LF, NUL, high bytes).
std::string BinaryPicture(std::size_t size, unsigned seed);
// How many descriptors this process holds open now.
int OpenDescriptors();
// The text of the Exception that call throws, or "<no error>".
std::string ErrorOf(const std::function<void()>& call);
