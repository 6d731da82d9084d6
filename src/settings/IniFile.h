#pragma once

#include <QByteArray>
#include <QString>

// One settings file, read and written a key at a time with the rules of the
// Windows profile functions that the program's files were first written with:
//
// - a section starts at a line "[name]"; an entry is a line "key=value";
// - section and key names match without regard to letter case;
// - a value is the text after the first "=", without leading and trailing
//   blanks; an absent key or section gives the caller's default;
// - writing replaces an entry where it stands, appends a new key as the last
//   entry of its section and a new section at the end of the file, and creates
//   a missing file; every other line stays byte for byte as it was.
//
// The file is Windows-1252 with CR LF line ends. Lines that this program never
// writes (comments, lines without "=", any bytes at all) are kept and never
// stop a read. Each write replaces the whole file atomically (a temporary file
// in the same folder, then a rename), so a failure half-way leaves the file as
// it was. Nothing is cached: each call reads the file as it is on disk.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& Path() const { return path; }
    bool Exists() const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The key's value when the whole text is a number (ReadWholeNumber), else
    // the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // Throw Exception "Unable to write to <path>" when the file cannot be
    // written, and a refusal naming the key when the value cannot be stored
    // (a line break, or a character outside Windows-1252).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    QByteArray ReadBytes() const;
    void ReplaceFile(const QByteArray& bytes) const;

    QString path;
};
