/*
 * Finds the data port in the text of a passive-mode reply. Both parsers take the text from
 * FtpReply::Text() and read numbers through NumberAt, which moves a shared position forward. The
 * extended form must match exactly after the first parenthesis, while the other form is searched
 * for anywhere in the text. Zero means no usable port.
 */
#include "delivery/FtpPassiveReply.h"

#include <cstddef>
#include <string>

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number of at most five digits at text[at]; -1 when there is none.
int NumberAt(const std::string& text, std::size_t& at)
{
    const std::size_t start = at;
    int value = 0;
    while (at < text.size() && IsDigit(text[at]) && at - start < 5)
        value = value * 10 + (text[at++] - '0');
    // A sixth digit refuses the number: "123456" gives -1, not 12345.
    if (at == start || (at < text.size() && IsDigit(text[at])))
        return -1;
    return value;
}
} // namespace

int ExtendedPassivePort(const FtpReply& reply)
{
    const std::string text = reply.Text();
    const std::size_t open = text.find('(');
    if (open == std::string::npos || open + 4 >= text.size())
        return 0;
    const char delimiter = text[open + 1];
    // A digit as delimiter could not be told from the port's own digits.
    if (delimiter < 33 || delimiter > 126 || IsDigit(delimiter) || text[open + 2] != delimiter
        || text[open + 3] != delimiter)
        return 0;
    std::size_t at = open + 4;
    const int port = NumberAt(text, at);
    if (port < 1 || port > 65535 || at + 1 >= text.size() || text[at] != delimiter || text[at + 1] != ')')
        return 0;
    return port;
}

int PassivePort(const FtpReply& reply)
{
    const std::string text = reply.Text();
    for (std::size_t start = 0; start < text.size(); ++start) {
        // Starts only at the first digit of a run, so "1234," is never read as 234.
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1])))
            continue;
        std::size_t at = start;
        int numbers[6];
        int count = 0;
        while (count < 6) {
            numbers[count] = NumberAt(text, at);
            if (numbers[count] < 0 || numbers[count] > 255)
                break;
            ++count;
            if (count < 6) {
                if (at >= text.size() || text[at] != ',')
                    break;
                ++at;
            }
        }
        if (count == 6) {
            // High byte first: 19,50 gives 19 * 256 + 50 = 4914.
            const int port = numbers[4] * 256 + numbers[5];
            return port > 0 ? port : 0;
        }
    }
    return 0;
}
