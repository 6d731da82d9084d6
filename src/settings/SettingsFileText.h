#pragma once

#include <QByteArrayView>
#include <QString>

// How the bytes of torvelle.ini become text. The program writes the file in
// Windows-1252, but a file written by hand may come from an editor that saves
// UTF-8, and its accented keys ("période1") must still match. A file is read as
// UTF-8 when it starts with a UTF-8 byte order mark (skipped; invalid sequences
// after it read as U+FFFD) or when its bytes are valid UTF-8 and hold at least
// one byte above 0x7F: a Windows-1252 text with accented letters is practically
// never valid UTF-8. Every other file is read as Windows-1252, where every byte
// has a character. Pure, so that any bytes can be tried.
enum class SettingsFileCode { Windows1252, Utf8 };

struct SettingsFileText {
    QString text;
    SettingsFileCode code = SettingsFileCode::Windows1252;
};

SettingsFileText DecodeSettingsFile(QByteArrayView bytes);
