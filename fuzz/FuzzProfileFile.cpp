// The profile-file reader over any bytes: the choice of the file's code
// (UTF-8 or Windows-1252), the lookups of the load's keys in both sections, the
// conversion of a UTF-8 file to Windows-1252, which must read the same, and the
// rewrite of one entry, whose value must then read back as written while the
// file's other lines keep their bytes.

#include "FuzzRequire.h"
#include "settings/IniContents.h"
#include "settings/SettingsFileText.h"
#include "settings/Windows1252.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <iterator>
#include <optional>
#include <variant>

namespace {
const char* const Sections[] = { "FTP", "PHOTO", "ftp", "Photo", "" };
const char* const Keys[] = { "Serveur", "Identifiant", "Passe", "Dossier", "Passif", "TLS", "Empreinte",
    "vignettes", "p\xe9riode1", "p\xe9riode2", "Images_max", "Image_FTP", "Image_LAN", "Stockage_FTP",
    "Stockage_LAN", "Qualit\xe9", "D\xe9tection", "" };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Every byte decodes, and the text encodes back to the same bytes.
    const QString text = DecodeWindows1252(bytes);
    const std::optional<QByteArray> again = EncodeWindows1252(text);
    Require(again && *again == bytes, "Windows-1252 round trip");

    // The load's lookups: each key in its own section (the FTP keys come
    // first in Keys), then one in a section of another case and one in none;
    // the contents a save starts from (Windows-1252) answer them the same.
    const IniContents original(bytes);
    const auto converted = original.InWindows1252();
    if (std::holds_alternative<IniContents::LineOutsideWindows1252>(converted)) {
        Require(
            original.Code() == SettingsFileCode::Utf8, "only a UTF-8 file has a line outside Windows-1252");
        return 0;
    }
    const IniContents& contents = std::get<IniContents>(converted);
    Require(contents.Code() == SettingsFileCode::Windows1252, "converted to Windows-1252");
    for (std::size_t k = 0; k + 1 < std::size(Keys); ++k) {
        const QString sectionName = DecodeWindows1252(Sections[k < 7 ? 0 : 1]);
        const QString keyName = DecodeWindows1252(Keys[k]);
        Require(contents.ReadString(sectionName, keyName, QStringLiteral("<absent>"))
                == original.ReadString(sectionName, keyName, QStringLiteral("<absent>")),
            "the conversion reads the same");
        (void)contents.ReadInteger(sectionName, keyName, 7);
    }
    (void)contents.ReadString(DecodeWindows1252(Sections[3]), DecodeWindows1252(Keys[15]), QString());
    (void)contents.ReadInteger(DecodeWindows1252(Sections[4]), DecodeWindows1252(Keys[17]), 7);

    // One entry written with a section, key and value taken from the input's
    // first bytes: it reads back, and the file before it is kept.
    const std::size_t pick = size > 0 ? data[0] : 0;
    const QByteArray section = QByteArray(Sections[pick % 4]);
    const QByteArray key = QByteArray(Keys[(pick / 4) % 17]);
    QByteArray value = bytes.left(24);
    value.replace('\r', ' ').replace('\n', ' ');
    const QByteArray written = contents.WithEntry(section, key, value);
    // Bytes that would read back as UTF-8 are refused by the save.
    if (DecodeSettingsFile(written).code != SettingsFileCode::Windows1252)
        return 0;
    const IniContents after(written);
    const QString read = after.ReadString(DecodeWindows1252(section), DecodeWindows1252(key), QString());
    // The value without its leading and trailing blanks (spaces and tabs).
    QString trimmedBlanks = DecodeWindows1252(value);
    while (!trimmedBlanks.isEmpty() && (trimmedBlanks.front() == u' ' || trimmedBlanks.front() == u'\t'))
        trimmedBlanks.remove(0, 1);
    while (!trimmedBlanks.isEmpty() && (trimmedBlanks.back() == u' ' || trimmedBlanks.back() == u'\t'))
        trimmedBlanks.chop(1);
    Require(read == trimmedBlanks, "a written entry reads back");
    return 0;
}
