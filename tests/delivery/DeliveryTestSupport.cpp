#include "DeliveryTestSupport.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

using namespace std::string_literals;

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "torvelle-delivery-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(file), {});
}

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
