#include "settings/PathText.h"

#include <cstdint>

namespace {
// A byte b (always 0x80 or above when invalid) is escaped as U+DC00 + b.
constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at bytes[at], or 0 when the
// byte there does not start one (overlong forms, surrogates and values above
// U+10FFFF are not valid).
int ValidSequenceLength(const unsigned char* bytes, qsizetype size, qsizetype at)
{
    const unsigned char lead = bytes[at];
    if (lead < 0x80)
        return 1;
    int length = 0;
    std::uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = bytes[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    if (value >= 0xD800 && value <= 0xDFFF)
        return 0;
    return length;
}

template <class Invalid> QString Decode(const QByteArray& bytes, Invalid&& invalid)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < size) {
        const int length = ValidSequenceLength(data, size, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
        text += invalid(data[at]);
        ++at;
        runStart = at;
    }
    if (runStart == 0)
        return QString::fromUtf8(bytes);
    text += QString::fromUtf8(bytes.constData() + runStart, size - runStart);
    return text;
}
} // namespace

namespace PathText {
QString FromBytes(const QByteArray& bytes)
{
    return Decode(bytes, [](unsigned char byte) { return QChar(char16_t(EscapeBase + byte)); });
}

QByteArray ToBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text.at(at).unicode();
        // A lone low surrogate in the escape range; a real surrogate pair
        // never has its low half first.
        const bool escaped = unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF
            && (at == 0 || !text.at(at - 1).isHighSurrogate());
        if (!escaped)
            continue;
        bytes += QStringView(text).mid(runStart, at - runStart).toUtf8();
        bytes += char(unit - EscapeBase);
        runStart = at + 1;
    }
    if (runStart == 0)
        return text.toUtf8();
    bytes += QStringView(text).mid(runStart).toUtf8();
    return bytes;
}

QString ForDisplay(const QByteArray& bytes)
{
    return Decode(bytes, [](unsigned char) { return QChar(QChar::ReplacementCharacter); });
}

QString ForDisplay(const QString& text)
{
    return ForDisplay(ToBytes(text));
}
} // namespace PathText
