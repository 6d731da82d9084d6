/*
 * Checks how IniFile reads and rewrites a settings file, working on real files and comparing raw
 * bytes rather than parsed values. Three tables drive the parameterised tests: lookups in a
 * fixture, before-and-after contents for writes, and values that must be refused. Tests that write
 * do so in their own temporary folder, so a leftover file shows up in its listing and fixtures
 * stay unchanged. The last part provokes failures, by paths that cannot be written and by a
 * lowered file-size limit, and expects an exception with the old contents intact.
 */
#include "settings/IniFile.h"

#include "QtFileBytes.h"
#include "SettingsFixtures.h"
#include "settings/Windows1252.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

class IniRead : public testing::TestWithParam<ReadCase> { };

TEST_P(IniRead, FollowsTheFileRules)
{
    const IniFile ini(Fixture("rules.ini"));
    const ReadCase& c = GetParam();
    // The default is a text no row expects from the file, which separates an absent key from an
    // empty one: "Dossier" gives "" in [FTP] but "<default>" in [PHOTO].
    EXPECT_EQ(
        ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
        QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Rules, IniRead,
    testing::Values(ReadCase { "FTP", "Serveur", "ftp.example.org" }, // blanks around key and value
        ReadCase { "ftp", "IDENTIFIANT", "jean" }, // letter case, tabs trimmed
        ReadCase { "FTP", "Passe", "a=b=c" }, // after the first "="
        ReadCase { "FTP", "Dossier", "" }, // present but empty
        ReadCase { "PHOTO", "période1", "15" }, // 0xE9 in the key
        ReadCase { "PHOTO", "période2", "30" }, // É matches é; LF-only line
        ReadCase { "PHOTO", "Image_FTP", "1" }, // load's form finds save's form
        ReadCase { "PHOTO", "vignettes", "120" }, // first of two entries
        ReadCase { "PHOTO", "Dossier", "<default>" }, // first of two sections
        ReadCase { "FTP", "Absent", "<default>" }, ReadCase { "Empty", "Serveur", "<default>" },
        ReadCase { "NoSuchSection", "Serveur", "<default>" }));

TEST(IniFile, MissingFileGivesDefaultsAndIsNotCreated)
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("torvelle.ini")));
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.ReadString(QStringLiteral("PHOTO"), QStringLiteral("vignettes"), QStringLiteral("80")),
        QStringLiteral("80"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("PHOTO"), QStringLiteral("Qualité"), 85), 85);
    // Checked after the reads, since a lookup that falls back to its default must not create the
    // file either.
    EXPECT_FALSE(QFile::exists(ini.Path()));
}

TEST(IniFile, ReadIntegerTakesOnlyWholeNumbers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    // With a default of 5, "b= -7 " loses its blanks and gives -7, and "$1F" is hexadecimal, 1 *
    // 16 + 15 = 31. "12a" must not be cut to 12, and 99999999999 exceeds a 32-bit int, so both
    // give 5, as do the empty value and the absent key "z".
    WriteBytes(path, "[S]\r\na=250\r\nb= -7 \r\nc=x\r\nd=12a\r\ne=$1F\r\nf=\r\ng=99999999999\r\n");
    const IniFile ini(path);
    const std::pair<const char*, int> cases[] = { { "a", 250 }, { "b", -7 }, { "c", 5 }, { "d", 5 },
        { "e", 31 }, { "f", 5 }, { "g", 5 }, { "z", 5 } };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QString::fromUtf8(key), 5), expected) << key;
}

TEST(IniFile, AnyBytesReadWithoutHarmAndSurviveAWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    // The fixture is copied into the temporary folder because the write below changes the file it
    // is given.
    const QByteArray original = ReadBytes(Fixture("not_text.ini"));
    WriteBytes(path, original);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("PHOTO"), QStringLiteral("Qualité"), QStringLiteral("d")),
        QStringLiteral("d"));
    ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QStringLiteral("h"));
    const QByteArray written = ReadBytes(path);
    // The new entry may only be added behind the existing bytes; decoding and re-encoding the
    // unreadable part with any loss would break this prefix.
    EXPECT_TRUE(written.startsWith(original));
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QString()), QStringLiteral("h"));
}

TEST(Windows1252, EveryByteDecodesAndEncodesBack)
{
    // Covers all 256 values, including 0x81, 0x8D, 0x8F, 0x90 and 0x9D, to which Windows-1252
    // assigns no printable character. They too must come back unchanged, or rewriting a file would
    // damage lines nobody edited.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = DecodeWindows1252(all);
    EXPECT_EQ(text[0xE9], QChar(u'é'));
    // 0x80 and 0x9C tell Windows-1252 from Latin-1, where they are control characters; 0xE9 is é
    // in both.
    EXPECT_EQ(text[0x80], QChar(u'€'));
    EXPECT_EQ(text[0x9C], QChar(u'œ'));
    EXPECT_EQ(EncodeWindows1252(text), all);
    // The result is all or nothing: "ó" could be encoded, but "Ł" and "ź" cannot, so the whole
    // text is rejected.
    EXPECT_FALSE(EncodeWindows1252(u"Łódź"));
    // The emoji takes two UTF-16 units, and the answer must be the full code point 0x1F600, not
    // its first surrogate 0xD83D.
    EXPECT_EQ(FirstCharacterOutsideWindows1252(u"ok \U0001F600"), char32_t(0x1F600));
}

// ---------------------------------------------------------------- writing

struct WriteCase {
    const char* name;
    const char* before; // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    // Compared as raw bytes, so accents here are Windows-1252 escapes such as \xe9, whereas
    // section, key and value are UTF-8 and converted before the call.
    const char* after;
};

// GoogleTest finds this overload through the argument's type and prints the row's name for the
// parameter. The suite below has no name generator, so its tests are otherwise known by index
// only.
void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class IniWrite : public testing::TestWithParam<WriteCase> { };

TEST_P(IniWrite, ChangesOnlyItsEntry)
{
    const WriteCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    // A null "before" leaves the file absent, unlike the empty string of "accentsInWindows1252",
    // which creates a file of zero bytes.
    if (c.before != nullptr)
        WriteBytes(path, QByteArray(c.before));
    IniFile ini(path);
    ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
    EXPECT_EQ(ReadBytes(path), QByteArray(c.after));
    // Hidden files are listed too, so a temporary file left by the write fails the test whatever
    // its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("torvelle.ini") });
}

// A new entry goes after the last non-blank line of its section, so it follows "; note" in one row
// but comes before the two blank lines in another. A last line without an end first gets "\r\n":
// "k=1" plus n=2 becomes "k=1\r\nn=2\r\n". In "otherLineEndsKept" only the rewritten line changes
// to "\r\n". Matching ignores letter case, yet a replaced key takes the caller's spelling, and a
// second entry with the same key is left alone.
INSTANTIATE_TEST_SUITE_P(Rules, IniWrite,
    testing::Values(WriteCase { "created", nullptr, "FTP", "Serveur", "ftp.x", "[FTP]\r\nServeur=ftp.x\r\n" },
        WriteCase {
            "replacedWhereItStands", "[A]\r\nk=1\r\nz=2\r\n", "A", "k", "5", "[A]\r\nk=5\r\nz=2\r\n" },
        WriteCase { "replacedInTheSaveForm", "[photo]\r\n  IMAGE_FTP = 1 \r\nz=2\r\n", "PHOTO", "Image_ftp",
            "0", "[photo]\r\nImage_ftp=0\r\nz=2\r\n" },
        WriteCase { "appendedAsLastEntryOfItsSection", "[A]\r\nk=1\r\n\r\n; note\r\n[B]\r\nm=2\r\n", "a", "n",
            "3", "[A]\r\nk=1\r\n\r\n; note\r\nn=3\r\n[B]\r\nm=2\r\n" },
        WriteCase { "appendedBeforeBlankLines", "[A]\r\nk=1\r\n\r\n\r\n[B]\r\n", "A", "n", "3",
            "[A]\r\nk=1\r\nn=3\r\n\r\n\r\n[B]\r\n" },
        WriteCase { "appendedToAnEmptySection", "[A]\r\n[B]\r\nm=2\r\n", "B", "n", "",
            "[A]\r\n[B]\r\nm=2\r\nn=\r\n" },
        WriteCase { "newSectionAtTheEnd", "[A]\r\nk=1\r\n", "PHOTO", "vignettes", "80",
            "[A]\r\nk=1\r\n[PHOTO]\r\nvignettes=80\r\n" },
        WriteCase { "lastLineWithoutLineEnd", "[A]\r\nk=1", "A", "n", "2", "[A]\r\nk=1\r\nn=2\r\n" },
        WriteCase { "newSectionAfterALastLineWithoutEnd", "[A]\r\nk=1", "B", "m", "2",
            "[A]\r\nk=1\r\n[B]\r\nm=2\r\n" },
        WriteCase { "otherLineEndsKept", "[A]\nk=1\n[B]\nm=2\n", "B", "m", "3", "[A]\nk=1\n[B]\nm=3\r\n" },
        WriteCase { "accentsInWindows1252", "", "PHOTO", "Qualité", "85", "[PHOTO]\r\nQualit\xe9=85\r\n" },
        WriteCase { "valueUnchangedWithBlanks", "[A]\r\n", "A", "Dossier", " /mnt/été ",
            "[A]\r\nDossier= /mnt/\xe9t\xe9 \r\n" },
        WriteCase { "firstOfTwoEntries", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "9", "[A]\r\nk=9\r\nK=2\r\n" },
        WriteCase {
            "keyBeforeAnySectionIgnored", "k=1\r\n[A]\r\n", "A", "k", "2", "k=1\r\n[A]\r\nk=2\r\n" }));

TEST(IniFile, WriteIntegerWritesDecimalText)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("torvelle.ini")));
    ini.WriteInteger(QStringLiteral("PHOTO"), QStringLiteral("Qualité"), -12);
    EXPECT_EQ(ReadBytes(ini.Path()), QByteArray("[PHOTO]\r\nQualit\xe9=-12\r\n"));
}

struct Refusal {
    const char* name;
    // UTF-16 text, read by QString::fromUtf16 up to its terminating zero.
    const char16_t* value;
    const char* expectedInMessage;
};

class IniRefusal : public testing::TestWithParam<Refusal> { };

// A value the file cannot hold is refused, never stored damaged: a line break
// would make lines of its own, and a character outside Windows-1252 would
// come back as another one.
TEST_P(IniRefusal, LeavesTheFileUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    const QByteArray before("[PHOTO]\r\nDossier=/old\r\n");
    WriteBytes(path, before);
    IniFile ini(path);
    try {
        ini.WriteString(
            QStringLiteral("PHOTO"), QStringLiteral("Dossier"), QString::fromUtf16(GetParam().value));
        // FAIL records the failure and returns from the test, so the byte comparison at the end
        // runs only after a refusal.
        FAIL() << "written";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expectedInMessage), std::string::npos) << e.what();
        // The message must name the key as well as the problem, so the user can tell which setting
        // was refused.
        EXPECT_NE(std::string(e.what()).find("Dossier"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(path), before);
}

// Written as it stands, "x\n[FTP]" would open a section and "x\rServeur=y" could add an entry. The
// last argument names each test after its row, and GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Values, IniRefusal,
    testing::Values(Refusal { "outside1252", u"/mnt/Łódź", "Ł" },
        Refusal { "lineFeed", u"x\n[FTP]", "saut de ligne" },
        Refusal { "carriageReturn", u"x\rServeur=y", "saut de ligne" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures

TEST(IniFile, UnwritablePathRaisesUnableToWrite)
{
    QTemporaryDir dir;
    // The settings "file" is a folder, and a settings file inside a file.
    const QString folderInTheWay = dir.filePath(QStringLiteral("torvelle.ini"));
    ASSERT_TRUE(QDir().mkdir(folderInTheWay));
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    WriteBytes(plainFile, "x");
    // The first path exists but is a folder, the second has a plain file where its parent folder
    // should be. Both must give the same message, each with its own path.
    for (const QString& path : { folderInTheWay, plainFile + QStringLiteral("/torvelle.ini") }) {
        IniFile ini(path);
        try {
            ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QStringLiteral("x"));
            // ADD_FAILURE does not return, so the second path is still tried when the first one
            // fails.
            ADD_FAILURE() << "written to " << path.toStdString();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.toStdString());
        }
    }
}

// Restores the file-size limit and SIGXFSZ however the test ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it makes the
        // write fail with EFBIG, which the code under test can report. It is set before the limit
        // so no write can raise it in between.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered; an unprivileged process may raise it again up to the
        // hard limit, but could not restore a lowered hard limit.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns, the reverse of the constructor, so
        // the signal stays ignored while the limit holds.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    void (*previousHandler)(int) = nullptr;
};

// The disk fills up half-way through writing the new file: the old one must
// stay whole, and no temporary file may be left behind.
TEST(IniFile, WriteFailingHalfWayLeavesTheOldFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    QByteArray before("[FTP]\r\nServeur=ftp.old\r\n[PHOTO]\r\n");
    // The padding makes the file 40937 bytes, so the limit below is 20468. The replacement
    // "ftp.new" is as long as "ftp.old", so the new file needs the full size and its writing must
    // stop near the middle.
    for (int i = 0; i < 2000; ++i)
        before += "; padding line " + QByteArray::number(i) + "\r\n";
    before += "vignettes=80\r\n";
    WriteBytes(path, before);
    IniFile ini(path);
    {
        // The limit applies to the whole process, so this block keeps it to the one write; it must
        // be gone before the second write further down.
        const FileSizeLimit limit(before.size() / 2);
        try {
            ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QStringLiteral("ftp.new"));
            ADD_FAILURE() << "write succeeded past the size limit";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.toStdString());
        }
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("torvelle.ini") });
    // And once there is room again the same write goes through.
    ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QStringLiteral("ftp.new"));
    // The same object is used for the retry and the reading, so a failed write must not leave it
    // unusable.
    EXPECT_EQ(ini.ReadString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QString()),
        QStringLiteral("ftp.new"));
}

TEST(IniFile, ReplacingKeepsTheFilePermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    WriteBytes(path, "[FTP]\r\n");
    // Owner read and write only, mode 0600. A rewrite that puts a new file in place would take
    // default permissions unless it carried these over, and could expose the password to other
    // users.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(path);
    ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Passe"), QStringLiteral("x"));
    // The word struct is required, because the function stat hides the type of the same name.
    struct stat status { };
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits,
    // so an added special bit fails too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}
} // namespace
