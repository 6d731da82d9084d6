#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes; the program's texts are Qt strings. A path
// handed out as text must name the very same bytes when it comes back, even
// when the bytes are not valid UTF-8. So a path text holds the UTF-8 parts as
// characters and each byte that is not part of valid UTF-8 as the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF) (the same escape Python uses for file names). Valid
// UTF-8 never produces such a character, so the way back is unambiguous.
namespace PathText {
// The exact text of a file name or path.
QString FromBytes(const QByteArray& bytes);
// The bytes of a text made by FromBytes (any other text: its UTF-8).
QByteArray ToBytes(const QString& text);
// The text shown to a person: each byte that is not valid UTF-8 becomes the
// replacement character U+FFFD.
QString ForDisplay(const QByteArray& bytes);
// ForDisplay of a text made by FromBytes.
QString ForDisplay(const QString& text);
} // namespace PathText
