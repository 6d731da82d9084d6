#include "settings/IniFile.h"

#include "platform/Exception.h"
#include "settings/ReadWholeNumber.h"
#include "settings/Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <utility>
#include <vector>

namespace {
// One line of the file: its text without the line end, and where it lies.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0; // without the line end
    qsizetype endLength = 0; // 0 (last line without end), 1 (LF) or 2 (CR LF)
};

std::vector<Line> SplitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        Line line;
        line.start = start;
        if (lf < 0) {
            line.length = bytes.size() - start;
            start = bytes.size();
        } else {
            const bool crlf = lf > start && bytes[lf - 1] == '\r';
            line.length = lf - start - (crlf ? 1 : 0);
            line.endLength = crlf ? 2 : 1;
            start = lf + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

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

// The file decoded and cut into lines, with the lines of one section found.
class ParsedFile {
public:
    explicit ParsedFile(QByteArray fileBytes)
        : bytes(std::move(fileBytes))
        , lines(SplitLines(bytes))
    {
        texts.reserve(lines.size());
        for (const Line& line : lines)
            texts.push_back(DecodeWindows1252(QByteArrayView(bytes).sliced(line.start, line.length)));
    }

    // The section name when the line is a section header.
    std::optional<QStringView> SectionName(std::size_t index) const
    {
        const QStringView text = TrimBlanks(texts[index]);
        if (!text.startsWith(u'['))
            return std::nullopt;
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        return TrimBlanks(text.sliced(1, close - 1));
    }

    // Index of the header of the first section of that name.
    std::optional<std::size_t> FindSection(const QString& section) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::optional<QStringView> name = SectionName(i);
            if (name && name->compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return std::nullopt;
    }

    // One past the last line of the section whose header is at that index.
    std::size_t SectionEnd(std::size_t header) const
    {
        std::size_t i = header + 1;
        while (i < lines.size() && !SectionName(i))
            ++i;
        return i;
    }

    std::optional<std::size_t> FindEntry(std::size_t header, const QString& key) const
    {
        const std::size_t end = SectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i) {
            const QStringView text = texts[i];
            const qsizetype equals = text.indexOf(u'=');
            if (equals >= 0 && TrimBlanks(text.first(equals)).compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return std::nullopt;
    }

    QString Value(std::size_t entry) const
    {
        const QStringView text = texts[entry];
        return TrimBlanks(text.sliced(text.indexOf(u'=') + 1)).toString();
    }

    QByteArray bytes;
    std::vector<Line> lines;
    std::vector<QString> texts;
};

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

[[noreturn]] void ThrowUnableToWrite(const QString& path)
{
    throw Exception("Unable to write to " + path.toStdString());
}

QByteArray EncodeOrRefuse(const QString& text, const QString& key, const QString& path)
{
    if (text.contains(u'\n') || text.contains(u'\r')) {
        throw Exception(QStringLiteral("La valeur de « %1 » ne peut pas être enregistrée dans %2 : "
                                       "elle contient un saut de ligne.")
                            .arg(key, path)
                            .toStdString());
    }
    if (const std::optional<char32_t> bad = FirstCharacterOutsideWindows1252(text)) {
        throw Exception(QStringLiteral("La valeur de « %1 » ne peut pas être enregistrée dans %2 : "
                                       "le caractère « %3 » n'existe pas dans son codage (Windows-1252).")
                            .arg(key, path, QString::fromUcs4(&*bad, 1))
                            .toStdString());
    }
    return *EncodeWindows1252(text);
}
} // namespace

IniFile::IniFile(QString path)
    : path(std::move(path))
{
}

bool IniFile::Exists() const
{
    return QFileInfo(path).isFile();
}

QByteArray IniFile::ReadBytes() const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const ParsedFile file(ReadBytes());
    const std::optional<std::size_t> header = file.FindSection(section);
    if (!header)
        return defaultValue;
    const std::optional<std::size_t> entry = file.FindEntry(*header, key);
    return entry ? file.Value(*entry) : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const WholeNumber number = ReadWholeNumber(ReadString(section, key, QString()));
    return number.isWhole ? number.value : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QByteArray entryBytes = EncodeOrRefuse(key, key, path) + '=' + EncodeOrRefuse(value, key, path);
    const QByteArray sectionBytes = EncodeOrRefuse(section, key, path);

    QFile existing(path);
    if (existing.exists() && !existing.open(QIODevice::ReadOnly))
        ThrowUnableToWrite(path);
    const ParsedFile file(existing.isOpen() ? existing.readAll() : QByteArray());
    existing.close();
    const QByteArray& old = file.bytes;

    QByteArray updated;
    updated.reserve(old.size() + entryBytes.size() + sectionBytes.size() + 8);
    const std::optional<std::size_t> header = file.FindSection(section);
    if (!header) {
        updated = old;
        if (!updated.isEmpty() && !updated.endsWith('\n'))
            updated += LineEnd;
        updated += '[' + sectionBytes + ']' + LineEnd + entryBytes + LineEnd;
    } else if (const std::optional<std::size_t> entry = file.FindEntry(*header, key)) {
        const Line& line = file.lines[*entry];
        updated = old.first(line.start) + entryBytes + LineEnd
            + old.sliced(line.start + line.length + line.endLength);
    } else {
        // After the last line of the section that is not blank, so that blank
        // lines separating it from the next section stay after it.
        std::size_t last = *header;
        const std::size_t end = file.SectionEnd(*header);
        for (std::size_t i = *header + 1; i < end; ++i) {
            if (!TrimBlanks(file.texts[i]).isEmpty())
                last = i;
        }
        const Line& line = file.lines[last];
        const qsizetype insertAt = line.start + line.length + line.endLength;
        updated = old.first(insertAt);
        if (line.endLength == 0)
            updated += LineEnd;
        updated += entryBytes + LineEnd + old.sliced(insertAt);
    }
    ReplaceFile(updated);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::ReplaceFile(const QByteArray& bytes) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        ThrowUnableToWrite(path);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        ThrowUnableToWrite(path);
    }
    if (!file.commit())
        ThrowUnableToWrite(path);
}
