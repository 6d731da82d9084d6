#include "settings/SettingsFileText.h"

#include "QtFileBytes.h"
#include "SettingsFixtures.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"
#include "settings/Windows1252.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {
const QByteArray Bom("\xEF\xBB\xBF");

// How each kind of file's bytes become text, and the "période1" key of its
// [PHOTO] section read through the profile rules.
TEST(SettingsFileText, EachFileIsReadInItsCode)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        SettingsFileCode code;
        QString text;
    };
    const Case cases[] = {
        { "Utf8WithAccents", "[PHOTO]\r\np\xC3\xA9riode1=5\r\n", SettingsFileCode::Utf8,
            QStringLiteral("[PHOTO]\r\npériode1=5\r\n") },
        { "Utf8LineFeedsOnly", "[PHOTO]\np\xC3\xA9riode1=5\n", SettingsFileCode::Utf8,
            QStringLiteral("[PHOTO]\npériode1=5\n") },
        { "Utf8WithBom", Bom + "[PHOTO]\r\np\xC3\xA9riode1=5\r\n", SettingsFileCode::Utf8,
            QStringLiteral("[PHOTO]\r\npériode1=5\r\n") },
        { "BomAndAsciiOnly", Bom + "[PHOTO]\r\nperiode1=5\r\n", SettingsFileCode::Utf8,
            QStringLiteral("[PHOTO]\r\nperiode1=5\r\n") },
        { "BomThenInvalidUtf8", Bom + "[PHOTO]\r\np\xE9riode1=5\r\n", SettingsFileCode::Utf8,
            QStringLiteral("[PHOTO]\r\np\uFFFDriode1=5\r\n") },
        { "Windows1252WithAccents", "[PHOTO]\r\np\xE9riode1=5\r\n", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\r\npériode1=5\r\n") },
        { "Windows1252LineFeedsOnly", "[PHOTO]\np\xE9riode1=5\n", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\npériode1=5\n") },
        { "PlainAscii", "[PHOTO]\r\nperiode1=5\r\n", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\r\nperiode1=5\r\n") },
        { "Empty", "", SettingsFileCode::Windows1252, QStringLiteral("") },
        // Bytes that are not UTF-8 although most of them look like it.
        { "Utf8CutAtTheEnd", "[PHOTO]\r\np\xC3\xA9riode1=5\r\nx=\xC3", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\r\npÃ©riode1=5\r\nx=Ã") },
        { "Overlong", "[PHOTO]\r\np\xC3\xA9riode1=5\r\nx=\xC0\xAF", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\r\npÃ©riode1=5\r\nx=À¯") },
        { "Surrogate", "[PHOTO]\r\np\xC3\xA9riode1=5\r\nx=\xED\xA0\x80", SettingsFileCode::Windows1252,
            QStringLiteral("[PHOTO]\r\npÃ©riode1=5\r\nx=í\u00A0\u20AC") },
        { "Windows1252EuroSign", "[FTP]\r\nPasse=secret\x80\r\n", SettingsFileCode::Windows1252,
            QStringLiteral("[FTP]\r\nPasse=secret€\r\n") },
    };
    for (const Case& c : cases) {
        const SettingsFileText decoded = DecodeSettingsFile(c.bytes);
        EXPECT_EQ(decoded.code, c.code) << c.name;
        EXPECT_EQ(decoded.text, c.text) << c.name;
        const IniContents contents(c.bytes);
        EXPECT_EQ(contents.Code(), c.code) << c.name;
        const QString expectedPeriod
            = c.text.contains(QStringLiteral("période1=5")) ? QStringLiteral("5") : QStringLiteral("absent");
        EXPECT_EQ(contents.ReadString(
                      QStringLiteral("PHOTO"), QStringLiteral("période1"), QStringLiteral("absent")),
            expectedPeriod)
            << c.name;
    }
}

// A fixture's bytes as a UTF-8 editor would save them: every line converted,
// the line ends as they were.
QByteArray AsUtf8(const QByteArray& windows1252)
{
    return DecodeWindows1252(windows1252).toUtf8();
}

class SettingsFileTextLoad : public testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        WriteBytes(path, bytes);
        return path;
    }

    StoredSettings Load(const QString& path)
    {
        const StoredSettingsRead read
            = ReadStoredSettings(path, QStringLiteral("/base/"), PasswordProtection(keys.path()));
        EXPECT_EQ(read.outcome, StoredSettingsRead::Outcome::Loaded) << path.toStdString();
        return read.settings;
    }

    QTemporaryDir dir;
    QTemporaryDir keys;
};

// The file with the basic keys (accented keys and values, a password ending
// in "€") in UTF-8, with and without a byte order mark, loads as the
// Windows-1252 original does; and what that loads is not the initial values.
TEST_F(SettingsFileTextLoad, Utf8AndWindows1252FilesLoadTheSameSettings)
{
    const QByteArray original = ReadBytes(Fixture("basic_keys.ini"));
    ASSERT_NE(AsUtf8(original), original);
    const StoredSettings expected = Load(Write("cp1252.ini", original));
    EXPECT_EQ(expected.photo.period1Text, QStringLiteral("30"));
    EXPECT_EQ(expected.photo.quality, 70);
    EXPECT_EQ(expected.ftp.password, QStringLiteral("secret€"));
    EXPECT_EQ(expected.photo.networkFolder, QStringLiteral("/mnt/partagé/été"));
    EXPECT_EQ(Load(Write("utf8.ini", AsUtf8(original))), expected);
    EXPECT_EQ(Load(Write("bom.ini", Bom + AsUtf8(original))), expected);
    QByteArray lineFeeds = AsUtf8(original);
    lineFeeds.replace("\r\n", "\n");
    EXPECT_EQ(Load(Write("lf.ini", lineFeeds)), expected);
}

// A save of one key turns the UTF-8 file into Windows-1252, every other line
// converted and kept in its place: the file then holds the bytes of the
// Windows-1252 original with that one line changed, and loads the same
// settings but that key.
TEST_F(SettingsFileTextLoad, ASaveWritesWindows1252AndReadsBackTheSame)
{
    const QByteArray original = ReadBytes(Fixture("basic_keys.ini"));
    for (const QByteArray& start : { QByteArray(), Bom }) {
        const QString path = Write("torvelle.ini", start + AsUtf8(original));
        IniFile(path).WriteString(QStringLiteral("PHOTO"), QStringLiteral("Qualité"), QStringLiteral("71"));
        QByteArray expectedBytes = original;
        expectedBytes.replace("Qualit\xE9=70", "Qualit\xE9=71");
        EXPECT_EQ(ReadBytes(path), expectedBytes) << (start.isEmpty() ? "without" : "with") << " a mark";
        StoredSettings expected = Load(Write("cp1252.ini", original));
        expected.photo.quality = 71;
        EXPECT_EQ(Load(path), expected);
    }
}

// What a save cannot write in Windows-1252 is refused, naming the line, and
// the file stays as it was: a line of a UTF-8 file holding a character that
// Windows-1252 lacks, and a value whose Windows-1252 bytes would read back as
// UTF-8.
TEST_F(SettingsFileTextLoad, ASaveThatWouldChangeAnotherLineIsRefused)
{
    struct Case {
        const char* name;
        QByteArray before;
        QString value;
        std::string expectedInMessage;
    };
    const Case cases[] = {
        { "LineOutside1252", "[FTP]\r\nServeur=h\r\n; cam\xC3\xA9ra \xE2\x86\x92 jardin\r\n",
            QStringLiteral("x"), "ligne 3 « ; caméra → jardin » contient le caractère « → »" },
        { "ReadsBackAsUtf8", "[FTP]\r\nServeur=h\r\n", QStringLiteral("/www/Ã©"),
            "ligne 3 « Dossier=/www/Ã© » serait relue « Dossier=/www/é »" },
    };
    for (const Case& c : cases) {
        const QString path = Write("torvelle.ini", c.before);
        try {
            IniFile(path).WriteString(QStringLiteral("FTP"), QStringLiteral("Dossier"), c.value);
            ADD_FAILURE() << c.name << ": written";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.expectedInMessage), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_EQ(ReadBytes(path), c.before) << c.name;
    }
}
} // namespace
