/*
 * Parses a setting text in a single left-to-right pass: blanks, sign, base prefix, digits. The
 * digit loop keeps two tallies, one deciding whether the whole text is a signed 32-bit number and
 * one holding the longest leading run that fits. The end of the function picks between them, so
 * the caller gets a value even from a bad text.
 */
#include "settings/ReadWholeNumber.h"

#include <limits>

namespace {
constexpr std::uint64_t LargestPositive = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t LargestNegativeMagnitude = LargestPositive + 1;

// Answers -1 for a character that is not a digit of the base, which is what ends the digit loop.
int DigitValue(char16_t c, int base)
{
    int digit = -1;
    if (c >= u'0' && c <= u'9')
        digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
    return digit < base ? digit : -1;
}
} // namespace

WholeNumber ReadWholeNumber(QStringView text)
{
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size && (text[at] == u' ' || text[at] == u'\t'))
        ++at;

    bool negative = false;
    if (at < size && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }

    int base = 10;
    if (at < size && (text[at] == u'$' || text[at] == u'x' || text[at] == u'X')) {
        base = 16;
        ++at;
    } else if (at + 1 < size && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        base = 16;
        at += 2;
    }

    // The magnitude is kept exact up to just past the negative limit; any
    // further digit only marks the text as out of range.
    std::uint64_t magnitude = 0;
    std::uint64_t fittingValue = 0; // longest leading run of digits within int32
    bool fittingRunEnded = false;
    bool outOfRange = false;
    bool anyDigit = false;
    for (; at < size; ++at) {
        const int digit = DigitValue(text[at].unicode(), base);
        if (digit < 0)
            break;
        anyDigit = true;
        // Once out of range the magnitude is no longer multiplied, so a text of any length cannot
        // wrap it back into range.
        if (!outOfRange) {
            magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
            if (magnitude > LargestNegativeMagnitude)
                outOfRange = true;
        }
        // The run must stay ended: in "21474836480" the digit 8 is refused, and taking the final 0
        // after it would give 2147483640 instead of 214748364.
        if (!fittingRunEnded) {
            const std::uint64_t next
                = fittingValue * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
            if (next > LargestPositive)
                fittingRunEnded = true;
            else
                fittingValue = next;
        }
    }

    const bool endedAfterDigits = anyDigit && at == size;
    const bool fits = !outOfRange && magnitude <= (negative ? LargestNegativeMagnitude : LargestPositive);
    WholeNumber result;
    if (endedAfterDigits && fits) {
        result.isWhole = true;
        // Negated in 64 bits because the magnitude of "-2147483648" does not fit in 32.
        result.value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                                : static_cast<std::int32_t>(magnitude);
    } else {
        result.value = static_cast<std::int32_t>(fittingValue);
    }
    return result;
}
