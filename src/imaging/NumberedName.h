#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names of the numbered pictures that a run stores and a video compiles:
// the prefix, the number written with at least four digits (leading zeros),
// then ".jpg". ("image_", 1) gives "image_0001.jpg", ("vimage_", 10000)
// "vimage_10000.jpg".
std::string NumberedName(std::string_view prefix, std::int32_t number);

// The number as those names write it: 12 gives "0012".
std::string NumberedNameDigits(std::int32_t number);
