#pragma once

#include "settings/IniContents.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// One settings file, read and written a key at a time with the rules of INI
// profile files:
//
// - a section starts at a line "[name]"; an entry is a line "key=value";
// - section and key names match without regard to letter case;
// - a value is the text after the first "=", without leading and trailing
//   blanks; an absent key or section gives the caller's default;
// - writing replaces an entry where it stands, appends a new key as the last
//   entry of its section and a new section at the end of the file, and creates
//   a missing file; every other line stays byte for byte as it was.
//
// The file is Windows-1252 with CR LF line ends; a file written by hand in
// UTF-8 is read too (DecodeSettingsFile) and the next write turns it into
// Windows-1252, every line converted, or refuses naming a line that
// Windows-1252 cannot hold. Lines that this program never
// writes (comments, lines without "=", any bytes at all) are kept and never
// stop a read. Each write replaces the whole file atomically (a temporary file
// in the same folder, then a rename), so a failure half-way leaves the file as
// it was. Nothing is cached: each call reads the file as it is on disk.
//
// A settings file holds a few hundred bytes; one over MaxFileBytes (a copy gone
// wrong, a log written to the wrong name) is neither read nor rewritten: every
// read and write throws Exception with TooLargeText and leaves it as it is.
class IniFile {
public:
    static constexpr qint64 MaxFileBytes = qint64 { 1 } << 20;

    explicit IniFile(QString path);

    const QString& Path() const { return path; }
    bool Exists() const;

    // The whole file read once, for a load that reads many keys; empty contents
    // when there is no file or it cannot be opened. Read throws when the file is
    // over the limit; ReadWithinLimit answers no value then, without reading it.
    // Both give the file's size in bytes as they found it.
    IniContents Read() const;
    std::optional<IniContents> ReadWithinLimit(qint64& size) const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The key's value when the whole text is a number (ReadWholeNumber), else
    // the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // Throw Exception "Unable to write to <path>" when the file cannot be
    // written, a refusal naming the key when the value cannot be stored
    // (a line break, or a character outside Windows-1252), and a refusal
    // naming the line when another line cannot be (a file read as UTF-8 with
    // a character outside Windows-1252, or Windows-1252 bytes that would read
    // back as UTF-8).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    // One key and its value, as a dialog's save writes them.
    using Entry = std::pair<QString, QString>;
    // Writes the entries in their order, each by the rules of WriteString, in
    // one replacement of the file: every value is checked before anything is
    // written, and a failure leaves the file as it was, never with the first
    // keys written. Throws as WriteString does.
    void WriteSection(const QString& section, const std::vector<Entry>& entries);

    // The refusal of a file of that many bytes, in French.
    static QString TooLargeText(const QString& path, qint64 size);

private:
    std::optional<QByteArray> ReadBytes(qint64& size) const;
    void ReplaceFile(const QByteArray& bytes) const;

    QString path;
};
