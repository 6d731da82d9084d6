#include "DeliveryTestSupport.h"

#include "platform/Exception.h"

#include <cstdint>
#include <filesystem>

using namespace std::string_literals;

std::string CurrentDirectory()
{
    return std::filesystem::current_path().string() + "/";
}

std::string BinaryPicture(std::size_t size, unsigned seed)
{
    // After a head of bytes that a text-mode transfer would alter, each 8-byte word is
    // SplitMix64's output for (seed, the word's position): a bijection of its input, so no
    // two words of a picture are the same and a block sent out of its place, twice or not
    // at all is seen by a comparison of the bytes.
    std::string bytes = "\xFF\xD8\r\n\n\r\0\x1A"s;
    bytes.reserve(size + 8);
    for (std::uint64_t position = 0; bytes.size() < size; ++position) {
        std::uint64_t word = (std::uint64_t { seed } << 40) + position + 0x9E3779B97F4A7C15u;
        word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9u;
        word = (word ^ (word >> 27)) * 0x94D049BB133111EBu;
        word ^= word >> 31;
        for (int byte = 0; byte < 8; ++byte)
            bytes += static_cast<char>(word >> (8 * byte));
    }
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
