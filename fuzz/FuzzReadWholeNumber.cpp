// ReadWholeNumber over any UTF-16 text, against a model written from its rule
// in another way: the digits are collected first, then valued with 64-bit
// arithmetic that stops growing far past any 32-bit value.

#include "settings/ReadWholeNumber.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// On text that isn't whole, the value is still defined: the leading digits that fit in 32 bits,
// without their sign, so "-12x" gives 12 and not whole.
WholeNumber Model(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    int base = 10;
    const QStringView rest = text.sliced(at);
    // The prefix is looked for after the sign, so "-$10" is -16. A prefix with no digit after it,
    // such as "0x", leaves digits empty and ends as 0, not whole.
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X')) {
        base = 16;
        at += 1;
    } else if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
        base = 16;
        at += 2;
    }
    QString digits;
    while (at < text.size()) {
        const QChar c = text[at];
        const bool decimal = c >= u'0' && c <= u'9';
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!decimal && !hex)
            break;
        digits += c;
        ++at;
    }
    const std::int64_t max = std::numeric_limits<std::int32_t>::max();
    std::uint64_t whole = 0; // saturates past 2^40, far out of range already
    std::int64_t fitting = 0;
    bool fittingEnded = false;
    for (const QChar c : digits) {
        const int d = c.unicode() <= u'9' ? c.unicode() - u'0' : (c.toLower().unicode() - u'a' + 10);
        if (whole < std::uint64_t { 1 } << 40)
            whole = whole * base + d;
        // The first digit that doesn't fit ends the prefix for good. In "21474836480" the 8 is
        // refused at 214748364; without the flag the last 0 would still fit and give 2147483640.
        if (!fittingEnded && fitting * base + d <= max)
            fitting = fitting * base + d;
        else
            fittingEnded = true;
    }
    WholeNumber result;
    // The negative side reaches one further: "-2147483648" is whole, "2147483648" is not and falls
    // back to 214748364.
    const bool fits = whole <= static_cast<std::uint64_t>(negative ? max + 1 : max);
    if (!digits.isEmpty() && at == text.size() && fits) {
        result.isWhole = true;
        // Negated in 64 bits before narrowing, as 2147483648 has no positive 32-bit form.
        result.value = static_cast<std::int32_t>(
            negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole));
    } else {
        result.value = static_cast<std::int32_t>(fitting);
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two bytes a character, so that any UTF-16 unit can come.
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    // An odd last byte is dropped: 5 bytes make 2 characters.
    std::memcpy(text.data(), data, size / 2 * 2);
    const WholeNumber ours = ReadWholeNumber(text);
    const WholeNumber model = Model(text);
    // The value must agree even when both say the text isn't whole.
    if (ours.value != model.value || ours.isWhole != model.isWhole) {
        std::fprintf(stderr, "broken: \"%s\" gives %d %d, the model %d %d\n", qPrintable(text), ours.value,
            int(ours.isWhole), model.value, int(model.isWhole));
        std::abort();
    }
    return 0;
}
