#include "app/CommandLine.h"

#include <cstring>

bool HasOption(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

std::string OptionValue(int argc, char* argv[], const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    std::string value;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0)
            value = argv[i] + length;
    }
    return value;
}
