/*
 * Reads and writes whole files in binary mode; the byte vector and string pairs share two helpers.
 * A stream error is recorded as a non-fatal Google Test failure, so the calling test runs on.
 */
#include "FileBytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

// A path given as bytes is opened under those very bytes: a name that is not
// UTF-8 would not survive the way through a QString.
namespace {
template <typename Bytes> Bytes Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
        return {};
    }
    // The braces still choose the iterator-range constructor, as a stream iterator does not
    // convert to a byte.
    Bytes bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    if (file.bad()) {
        ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
        return {};
    }
    return bytes;
}

void Write(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data, static_cast<std::streamsize>(size));
    // Pushes the buffered bytes out before the check; otherwise a full disk might show only when
    // the destructor closes the file, where nobody looks.
    file.flush();
    if (!file)
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
}
} // namespace

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    return Read<std::vector<std::uint8_t>>(path);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string ReadByteString(const std::string& path)
{
    return Read<std::string>(path);
}

void WriteByteString(const std::string& path, std::string_view bytes)
{
    Write(path, bytes.data(), bytes.size());
}
