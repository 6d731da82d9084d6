#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// The settings file is single-byte Windows-1252 text: its accented keys
// ("période1", "Qualité") hold one byte per letter. These convert at the
// file's edge.

// Every byte has a character: the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of
// the same number, so any file decodes and encodes back to the same bytes.
QString DecodeWindows1252(QByteArrayView bytes);

// No value when the text holds a character that Windows-1252 cannot store.
std::optional<QByteArray> EncodeWindows1252(QStringView text);

// The first character of the text that Windows-1252 cannot store, if any.
std::optional<char32_t> FirstCharacterOutsideWindows1252(QStringView text);
