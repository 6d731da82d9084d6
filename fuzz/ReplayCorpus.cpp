// Runs a harness once over each file of the folders (or files) given, without
// libFuzzer: the corpus runs of the test suite, in the ordinary and the
// sanitizer builds. Fails when it finds no input, so that a missing corpus
// cannot pass in silence; a fault in the harness aborts the program.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
bool Run(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in),
        std::istreambuf_iterator<char>() };
    // A copy of its own size, so that a read past its end is seen by the
    // sanitizer; an empty input still comes at an address, as libFuzzer gives it.
    std::vector<std::uint8_t> exact(bytes);
    static std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        if (std::filesystem::is_directory(given)) {
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file() && Run(entry.path()))
                    ++count;
            }
        } else if (Run(given)) {
            ++count;
        }
    }
    std::printf("%zu inputs run\n", count);
    return count > 0 ? 0 : 1;
}
