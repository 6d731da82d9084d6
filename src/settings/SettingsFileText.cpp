#include "settings/SettingsFileText.h"

#include "settings/Windows1252.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
constexpr QByteArrayView Utf8ByteOrderMark("\xEF\xBB\xBF");

QString DecodeUtf8(QByteArrayView bytes, bool& valid)
{
    // Stateless: a sequence cut at the end of the file is an error, not a
    // wait for more bytes. The caller removes the one mark at the start; a
    // second one is a character of the text.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    valid = !decoder.hasError();
    return text;
}
} // namespace

SettingsFileText DecodeSettingsFile(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8ByteOrderMark)) {
        bool valid = false;
        return { DecodeUtf8(bytes.sliced(Utf8ByteOrderMark.size()), valid), SettingsFileCode::Utf8 };
    }
    const bool allAscii = std::all_of(
        bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (!allAscii) {
        bool valid = false;
        QString text = DecodeUtf8(bytes, valid);
        if (valid)
            return { std::move(text), SettingsFileCode::Utf8 };
    }
    return { DecodeWindows1252(bytes), SettingsFileCode::Windows1252 };
}
