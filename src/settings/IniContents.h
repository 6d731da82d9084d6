#pragma once

#include "settings/SettingsFileText.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

// The bytes of one settings file, decoded (DecodeSettingsFile: Windows-1252, or
// UTF-8 for a file written so by hand) and cut into lines once, with the
// lookups and the rewrite of the profile functions' rules (see IniFile.h).
// Pure: no file is touched, so a whole load reads the file once and the rules
// can be tried on any bytes.
class IniContents {
public:
    explicit IniContents(QByteArray bytes);
    // Bytes read as Windows-1252 whatever they hold: what a save has written
    // so, between two of its entries.
    static IniContents FromWindows1252(QByteArray bytes);

    const QByteArray& Bytes() const { return bytes; }
    SettingsFileCode Code() const { return code; }

    // A line that Windows-1252 cannot store: its number from 1, its text
    // without the line end, and the first character it cannot store.
    struct LineOutsideWindows1252 {
        qsizetype number = 0;
        QString text;
        char32_t character = 0;
    };
    // The contents as a save writes them, in Windows-1252: themselves when they
    // were read so; for a file read as UTF-8, every line's text converted with
    // its line end kept and the byte order mark dropped, or the first line that
    // Windows-1252 cannot store.
    std::variant<IniContents, LineOutsideWindows1252> InWindows1252() const;

    // The value of the key in the section, or the default when either is absent.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The key's value when the whole text is a number (ReadWholeNumber), else the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // The file's bytes with the key set to the value: the entry replaced where
    // it stands, or appended to its section, or a new section at the end; every
    // other line kept byte for byte. The three are already Windows-1252 and
    // hold no line break, and so are the contents (InWindows1252 gives them).
    QByteArray WithEntry(const QByteArray& section, const QByteArray& key, const QByteArray& value) const;

private:
    IniContents(QByteArray bytes, const SettingsFileText& decoded);

    // One line of the decoded text: where it lies, its length without the line
    // end, and the line end's length (0 for a last line without one, 1 for LF,
    // 2 for CR LF). In Windows-1252 a character is a byte, so these are the
    // line's place in the bytes too.
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype endLength = 0;
    };

    std::optional<QStringView> SectionName(std::size_t index) const;
    std::optional<std::size_t> FindSection(const QString& section) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindEntry(std::size_t header, const QString& key) const;

    QByteArray bytes;
    SettingsFileCode code = SettingsFileCode::Windows1252;
    std::vector<Line> lines;
    std::vector<QString> texts; // each line decoded, without its line end
};
