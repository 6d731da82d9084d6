#pragma once

#include <cstddef>
#include <sys/types.h>

// The loops around read(2) and write(2) that every file and socket of the
// program needs: both go on after a short transfer or an interrupted call.

// Writes all size bytes. Answers false, with errno set, when a write fails
// (a write that takes no byte counts as EIO).
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads until size bytes have come or the end of the file is reached. Answers
// the number of bytes read, or -1 with errno set when a read fails.
ssize_t ReadAll(int fd, void* data, std::size_t size);
