#include "platform/SystemText.h"

#include <cstring>

std::string SystemDescription(int errnum)
{
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    std::string text = ::strerror_r(errnum, buffer, sizeof buffer);
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}
