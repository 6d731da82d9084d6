/*
 * Turns a time into locale text, the clock and moment versions passing through the broken-down
 * one.
 */
#include "run/DateTimeText.h"

#include <array>

namespace {
QString Format(const char* format, const std::tm& localTime)
{
    // %x and %X of every locale fit easily; strftime answers 0 when they do not.
    std::array<char, 256> buffer {};
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &localTime);
    // The explicit length makes a strftime answer of 0 an empty text.
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(length));
}
} // namespace

QString DateTimeText(const std::tm& localTime)
{
    // Exactly midnight prints the date alone; one second later prints both.
    if (localTime.tm_hour == 0 && localTime.tm_min == 0 && localTime.tm_sec == 0)
        return Format("%x", localTime);
    return Format("%x %X", localTime);
}

QString DateTimeText(std::time_t moment)
{
    std::tm localTime {};
    localtime_r(&moment, &localTime);
    return DateTimeText(localTime);
}

QString DateTimeTextNow()
{
    return DateTimeText(std::time(nullptr));
}
