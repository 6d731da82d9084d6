#pragma once

#include <cstddef>
#include <cstdint>

// The counting core of CompareFrames: how many of the `pixels` blue-green-red
// triples at a and b have a channel whose absolute difference exceeds
// tolerance. A pixel counts once however many of its channels changed, so the
// count equals that of a channel-by-channel loop that stops at the first
// changed channel, without its branches.
std::size_t CountChangedPixels(const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance);

// The loops behind CountChangedPixels, one per instruction set; it takes the
// widest that the processor offers. Tests and benchmarks run each of them.
// Neon is 32-bit ARM's (on arm64 the portable loop is NEON code already).
enum class CountLoop { Portable, Sse2, Avx2, Avx512, Neon };
bool CountLoopAvailable(CountLoop loop);
// As CountChangedPixels, with the given loop (which must be available).
std::size_t CountChangedPixelsWith(
    CountLoop loop, const uint8_t* a, const uint8_t* b, std::size_t pixels, int tolerance);
