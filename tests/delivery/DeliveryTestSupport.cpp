#include "DeliveryTestSupport.h"

#include "platform/Exception.h"

#include <algorithm>
#include <filesystem>
#include <random>

using namespace std::string_literals;

std::string CurrentDirectory()
{
    return std::filesystem::current_path().string() + "/";
}

std::string BinaryPicture(std::size_t size, unsigned seed)
{
    std::string bytes = "\xFF\xD8\r\n\n\r\0\x1A"s;
    std::mt19937 random(seed);
    while (bytes.size() < std::min<std::size_t>(size, 1 << 16))
        bytes += static_cast<char>(random() & 0xFF);
    // Larger pictures repeat their first 64 KiB: quick to make, still unlike any text.
    const std::size_t block = bytes.size();
    while (bytes.size() < size)
        bytes.append(bytes, 0, std::min(block, size - bytes.size()));
    bytes.resize(size);
    return bytes;
}

std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "<no error>";
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
