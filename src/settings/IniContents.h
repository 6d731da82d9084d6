#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

// The bytes of one settings file, decoded from Windows-1252 and cut into lines
// once, with the lookups and the rewrite of the profile functions' rules (see
// IniFile.h). Pure: no file is touched, so a whole load reads the file once and
// the rules can be tried on any bytes.
class IniContents {
public:
    explicit IniContents(QByteArray bytes);

    const QByteArray& Bytes() const { return bytes; }

    // The value of the key in the section, or the default when either is absent.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The key's value when the whole text is a number (ReadWholeNumber), else the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // The file's bytes with the key set to the value: the entry replaced where
    // it stands, or appended to its section, or a new section at the end; every
    // other line kept byte for byte. The three are already Windows-1252 and
    // hold no line break.
    QByteArray WithEntry(const QByteArray& section, const QByteArray& key, const QByteArray& value) const;

private:
    // One line of the file: where it lies, its length without the line end, and
    // the line end's length (0 for a last line without one, 1 for LF, 2 for CR LF).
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
    std::vector<Line> lines;
    std::vector<QString> texts; // each line decoded, without its line end
};
