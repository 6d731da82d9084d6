#include "settings/IniFile.h"

#include "platform/Exception.h"
#include "platform/FileIo.h"
#include "platform/ReplaceFile.h"
#include "settings/SettingsFileText.h"
#include "settings/Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>

namespace {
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

// The contents of a file read as UTF-8 converted to Windows-1252, the code a
// save writes, or a refusal naming the first line that code cannot hold:
// writing it as "?" would change a setting the user never touched.
IniContents InWindows1252OrRefuse(const IniContents& contents, const QString& path)
{
    auto converted = contents.InWindows1252();
    if (const auto* line = std::get_if<IniContents::LineOutsideWindows1252>(&converted)) {
        throw Exception(QStringLiteral("Les paramètres ne peuvent pas être enregistrés dans %1 : sa ligne %2 "
                                       "« %3 » contient le caractère « %4 », qui n'existe pas dans le codage "
                                       "du fichier (Windows-1252). Corrigez ou supprimez cette ligne, puis "
                                       "enregistrez de nouveau les paramètres.")
                            .arg(path)
                            .arg(line->number)
                            .arg(line->text, QString::fromUcs4(&line->character, 1))
                            .toStdString());
    }
    return std::get<IniContents>(std::move(converted));
}

// A file that the save's Windows-1252 bytes would turn into valid UTF-8 (a
// value such as "Ã©") would be read back as other characters: refused,
// naming the first line whose bytes would change.
void RefuseWhatReadsBackAsUtf8(const QByteArray& written, const QString& path)
{
    if (DecodeSettingsFile(written).code == SettingsFileCode::Windows1252)
        return;
    const QList<QByteArray> lines = written.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const QString meant = DecodeWindows1252(line);
        const QString readBack = QString::fromUtf8(line);
        if (meant == readBack)
            continue;
        throw Exception(QStringLiteral("Les paramètres ne peuvent pas être enregistrés dans %1 : sa ligne %2 "
                                       "« %3 » serait relue « %4 » (en Windows-1252, les octets du fichier "
                                       "formeraient de l'UTF-8). Corrigez cette ligne, puis enregistrez de "
                                       "nouveau les paramètres.")
                            .arg(path)
                            .arg(i + 1)
                            .arg(meant, readBack)
                            .toStdString());
    }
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

std::optional<QByteArray> IniFile::ReadBytes(qint64& size) const
{
    size = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    size = file.size();
    if (size > MaxFileBytes)
        return std::nullopt;
    // One byte past the size measured tells a file that grew since; the rest
    // is read then, and one byte past the limit tells a file grown past it.
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() > size)
        bytes += file.read(MaxFileBytes + 1 - bytes.size());
    size = std::max<qint64>(size, bytes.size());
    if (bytes.size() > MaxFileBytes)
        return std::nullopt;
    return bytes;
}

std::optional<IniContents> IniFile::ReadWithinLimit(qint64& size) const
{
    std::optional<QByteArray> bytes = ReadBytes(size);
    if (!bytes)
        return std::nullopt;
    return IniContents(std::move(*bytes));
}

IniContents IniFile::Read() const
{
    qint64 size = 0;
    std::optional<IniContents> contents = ReadWithinLimit(size);
    if (!contents)
        throw Exception(TooLargeText(path, size).toStdString());
    return std::move(*contents);
}

QString IniFile::TooLargeText(const QString& path, qint64 size)
{
    return QStringLiteral("Le fichier de paramètres %1 n'est ni lu ni modifié : il fait %2 octets, "
                          "plus que les %3 octets (1 Mio) qu'un fichier de paramètres peut faire. "
                          "Remplacez-le ou supprimez-le, puis enregistrez de nouveau les paramètres.")
        .arg(path)
        .arg(size)
        .arg(MaxFileBytes);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    WriteSection(section, { Entry(key, value) });
}

void IniFile::WriteSection(const QString& section, const std::vector<Entry>& entries)
{
    struct EncodedEntry {
        QByteArray section, key, value;
    };
    std::vector<EncodedEntry> encoded;
    for (const auto& [key, value] : entries) {
        QByteArray keyBytes = EncodeOrRefuse(key, key, path);
        QByteArray valueBytes = EncodeOrRefuse(value, key, path);
        encoded.push_back({ EncodeOrRefuse(section, key, path), std::move(keyBytes), std::move(valueBytes) });
    }

    QFile existing(path);
    if (existing.exists() && !existing.open(QIODevice::ReadOnly))
        ThrowUnableToWrite(path);
    existing.close();
    IniContents contents = InWindows1252OrRefuse(Read(), path);
    for (const EncodedEntry& entry : encoded)
        contents = IniContents::FromWindows1252(contents.WithEntry(entry.section, entry.key, entry.value));
    RefuseWhatReadsBackAsUtf8(contents.Bytes(), path);
    ReplaceFile(contents.Bytes());
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::ReplaceFile(const QByteArray& bytes) const
{
    // Synced to disk before it takes the file's place: whatever call fails (a
    // full disk at a write, an I/O error at the sync, a rename refused), the
    // file is the old one or the whole new one. The settings keep the
    // permissions of the file they replace.
    const std::string target = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const ReplaceOutcome outcome = ::ReplaceFile(
        target,
        [&bytes](int fd) {
            return WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) ? 0 : errno;
        },
        ReplaceOptions { .sync = true, .keepMode = true });
    if (!outcome)
        ThrowUnableToWrite(path);
}
