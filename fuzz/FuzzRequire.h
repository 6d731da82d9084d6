#pragma once

// How a harness states what must hold of any input: a condition that fails
// ends the run the way a crash does, with what broke on standard error, so
// that the fuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}
