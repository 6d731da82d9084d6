/*
 * Points descriptor 2 at an unlinked temporary file and restores it on destruction. Stderr is
 * flushed before each switch and each reading, so that buffered text lands on the right side.
 */
#include "StandardErrorCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

StandardErrorCapture::StandardErrorCapture()
{
    std::fflush(stderr);
    char name[] = "/tmp/torvelle-stderr-XXXXXX";
    file = ::mkstemp(name);
    if (file < 0)
        throw std::runtime_error(std::string("no file for standard error: ") + std::strerror(errno));
    ::unlink(name);
    saved = ::dup(STDERR_FILENO);
    if (saved < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        ::close(file);
        throw std::runtime_error(std::string("standard error not redirected: ") + std::strerror(errno));
    }
}

StandardErrorCapture::~StandardErrorCapture()
{
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
}

std::string StandardErrorCapture::Text() const
{
    std::fflush(stderr);
    std::string text;
    char chunk[4096];
    for (off_t offset = 0;;) {
        // pread leaves the file offset alone; descriptor 2 shares it, so moving it would make
        // later writes land in the wrong place.
        const ssize_t count = ::pread(file, chunk, sizeof chunk, offset);
        if (count <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(count));
        offset += count;
    }
    return text;
}
