#pragma once

#include <QStringView>
#include <cstdint>

// What ReadWholeNumber found in a text.
struct WholeNumber {
    // With isWhole: the number with its sign. Without: the number formed by the
    // leading digits, without the sign (0 when there were none).
    std::int32_t value = 0;
    // The text was a number from its first non-blank character to its end and
    // that number fits in a signed 32-bit integer.
    bool isWhole = false;
};

// Reads a number the way every numeric setting text is read: leading blanks
// (spaces, tabs) are skipped, an optional "+" or "-" may follow, then decimal
// digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Reading stops
// at the first character that is not a digit of the base. When the text is not
// wholly a number because its digits run past the 32-bit range, the value is
// formed by the longest run of leading digits that still fits.
WholeNumber ReadWholeNumber(QStringView text);
