/*
 * Cuts a settings file's bytes into lines once, then answers lookups and builds edited copies from
 * that table. A lookup finds the section's header line, then searches for the key up to the next
 * header. Line positions are counted in decoded characters but WithEntry uses them as byte
 * offsets, which holds only in Windows-1252, so contents read as UTF-8 must go through
 * InWindows1252 first. No method changes the object: an edit returns new bytes, to be parsed again
 * before the next one.
 */
#include "settings/IniContents.h"

#include "settings/ReadWholeNumber.h"
#include "settings/Windows1252.h"

#include <QStringView>
#include <utility>

namespace {
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && IsBlank(text[first]))
        ++first;
    while (end > first && IsBlank(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}
} // namespace

// The bytes are copied, not moved, into the first argument: arguments are evaluated in no fixed
// order, so a move could empty them before they are decoded.
IniContents::IniContents(QByteArray fileBytes)
    : IniContents(fileBytes, DecodeSettingsFile(fileBytes))
{
}

IniContents IniContents::FromWindows1252(QByteArray bytes)
{
    const SettingsFileText decoded { DecodeWindows1252(bytes), SettingsFileCode::Windows1252 };
    return IniContents(std::move(bytes), decoded);
}

IniContents::IniContents(QByteArray fileBytes, const SettingsFileText& decoded)
    : bytes(std::move(fileBytes))
    , code(decoded.code)
{
    const QString& text = decoded.text;
    qsizetype start = 0;
    // "a=1\r\nb" gives the lines (start 0, length 3, end 2) and (start 5, length 1, end 0). A
    // final line break adds no empty line after it, and an empty text gives no lines.
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(u'\n', start);
        Line line;
        line.start = start;
        if (lf < 0) {
            line.length = text.size() - start;
            start = text.size();
        } else {
            // The test lf > start keeps the look back inside this line when it is empty.
            const bool crlf = lf > start && text[lf - 1] == u'\r';
            line.length = lf - start - (crlf ? 1 : 0);
            line.endLength = crlf ? 2 : 1;
            start = lf + 1;
        }
        lines.push_back(line);
    }
    texts.reserve(lines.size());
    for (const Line& line : lines)
        texts.push_back(text.sliced(line.start, line.length));
}

std::variant<IniContents, IniContents::LineOutsideWindows1252> IniContents::InWindows1252() const
{
    if (code == SettingsFileCode::Windows1252)
        return *this;
    QByteArray converted;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<QByteArray> line = EncodeWindows1252(texts[i]);
        if (!line) {
            return LineOutsideWindows1252 { static_cast<qsizetype>(i + 1), texts[i],
                *FirstCharacterOutsideWindows1252(texts[i]) };
        }
        converted += *line;
        // The last 0, 1 or 2 bytes of CR LF are nothing, LF or CR LF, so each line keeps its own
        // kind of end.
        converted += LineEnd.last(lines[i].endLength);
    }
    // The code is known here, so it is stated rather than detected: the converted bytes could
    // happen to form valid UTF-8.
    return FromWindows1252(std::move(converted));
}

// Gives a view into texts, valid only while this object lives unchanged. Text after the first "]"
// is ignored: " [ Video ] x" gives "Video", and "[]" gives an empty name.
std::optional<QStringView> IniContents::SectionName(std::size_t index) const
{
    const QStringView text = TrimBlanks(texts[index]);
    if (!text.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = text.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return TrimBlanks(text.sliced(1, close - 1));
}

// When a section name occurs twice, the first one is used and entries under the second are not
// found.
std::optional<std::size_t> IniContents::FindSection(const QString& section) const
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<QStringView> name = SectionName(i);
        if (name && name->compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

std::size_t IniContents::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    // A line with "[" but no "]" is no header, so it does not end the section.
    while (i < lines.size() && !SectionName(i))
        ++i;
    return i;
}

std::optional<std::size_t> IniContents::FindEntry(std::size_t header, const QString& key) const
{
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const QStringView text = texts[i];
        const qsizetype equals = text.indexOf(u'=');
        // The first of duplicate keys wins, for reading and for replacing alike. A line ";key=1"
        // has the name ";key", so it does not match "key".
        if (equals >= 0 && TrimBlanks(text.first(equals)).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

QString IniContents::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const std::optional<std::size_t> header = FindSection(section);
    if (!header)
        return defaultValue;
    const std::optional<std::size_t> entry = FindEntry(*header, key);
    if (!entry)
        return defaultValue;
    const QStringView text = texts[*entry];
    // Only the first "=" separates: "k = a=b " gives "a=b".
    return TrimBlanks(text.sliced(text.indexOf(u'=') + 1)).toString();
}

int IniContents::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const WholeNumber number = ReadWholeNumber(ReadString(section, key, QString()));
    return number.isWhole ? number.value : defaultValue;
}

QByteArray IniContents::WithEntry(
    const QByteArray& section, const QByteArray& key, const QByteArray& value) const
{
    const QByteArray entryBytes = key + '=' + value;
    const QString sectionName = DecodeWindows1252(section);
    const QString keyName = DecodeWindows1252(key);

    QByteArray updated;
    updated.reserve(bytes.size() + entryBytes.size() + section.size() + 8);
    const std::optional<std::size_t> header = FindSection(sectionName);
    if (!header) {
        updated = bytes;
        // Without this the new header would be glued to an unfinished last line and not be
        // recognised.
        if (!updated.isEmpty() && !updated.endsWith('\n'))
            updated += LineEnd;
        updated += '[' + section + ']' + LineEnd + entryBytes + LineEnd;
    } else if (const std::optional<std::size_t> entry = FindEntry(*header, keyName)) {
        const Line& line = lines[*entry];
        // The old line goes with its line end and the new one ends in CR LF; the key takes the
        // caller's spelling, and blanks around the old "=" are not kept.
        updated = bytes.first(line.start) + entryBytes + LineEnd
            + bytes.sliced(line.start + line.length + line.endLength);
    } else {
        // After the last line of the section that is not blank, so that blank
        // lines separating it from the next section stay after it.
        std::size_t last = *header;
        // For the lines "[A]", "k=1", "", "[B]" the end is 3 and last becomes 1, so the entry goes
        // in before the empty line. In a section without entries last stays at the header.
        const std::size_t end = SectionEnd(*header);
        for (std::size_t i = *header + 1; i < end; ++i) {
            if (!TrimBlanks(texts[i]).isEmpty())
                last = i;
        }
        const Line& line = lines[last];
        const qsizetype insertAt = line.start + line.length + line.endLength;
        updated = bytes.first(insertAt);
        // Only the file's last line can lack an end; it needs one before the entry can follow.
        if (line.endLength == 0)
            updated += LineEnd;
        updated += entryBytes + LineEnd + bytes.sliced(insertAt);
    }
    return updated;
}
