/*
 * Pads the number on the left with zeros to four characters, keeping longer ones whole, to name
 * pictures.
 */
#include "imaging/NumberedName.h"

std::string NumberedNameDigits(std::int32_t number)
{
    std::string digits = std::to_string(number);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

std::string NumberedName(std::string_view prefix, std::int32_t number)
{
    return std::string(prefix) + NumberedNameDigits(number) + ".jpg";
}
