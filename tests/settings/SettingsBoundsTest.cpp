// The bounds on the files the settings read whole: torvelle.ini over 1 MiB is
// neither read nor rewritten, and left as it is; the load reports it; the key
// file is read no further than a key.

#include "QtFileBytes.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
constexpr qint64 Limit = IniFile::MaxFileBytes;

// A settings file of `size` bytes: a real section first, then blank padding
// (sparse past the first bytes, so that 300 MB cost no disk).
void MakeSettingsFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PHOTO]\r\nvignettes=123\r\n");
    ASSERT_TRUE(file.resize(size));
}

// Size and modification time: what "left as it is" can be told by without
// reading 300 MB.
struct Stamp {
    qint64 size;
    timespec modified;
    bool operator==(const Stamp& other) const
    {
        return size == other.size && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

Stamp StampOf(const QString& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return { info.st_size, info.st_mtim };
}

long PeakKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct SizeCase {
    const char* name;
    qint64 size;
    bool read;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingsFileSize : public testing::TestWithParam<SizeCase> { };

TEST_P(SettingsFileSize, OverTheLimitIsNeitherReadNorRewritten)
{
    const SizeCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    MakeSettingsFile(path, c.size);
    const Stamp before = StampOf(path);
    const long peakBefore = PeakKilobytes();
    IniFile ini(path);

    const StoredSettingsRead read = ReadStoredSettings(
        path, dir.path() + u'/', PasswordProtection(dir.filePath(QStringLiteral("key"))));
    if (c.read) {
        EXPECT_EQ(read.outcome, StoredSettingsRead::Outcome::Loaded);
        EXPECT_EQ(read.settings.photo.thumbnailWidthText, QStringLiteral("123"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("PHOTO"), QStringLiteral("vignettes"), QString()),
            QStringLiteral("123"));
        // Rewritten in place (a value of the same length keeps it at the limit).
        ini.WriteString(QStringLiteral("PHOTO"), QStringLiteral("vignettes"), QStringLiteral("456"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("PHOTO"), QStringLiteral("vignettes"), QString()),
            QStringLiteral("456"));
        EXPECT_EQ(QFileInfo(path).size(), c.size);
        return;
    }
    ASSERT_EQ(read.outcome, StoredSettingsRead::Outcome::Refused);
    EXPECT_EQ(read.refusal, IniFile::TooLargeText(path, c.size));
    EXPECT_TRUE(read.refusal.contains(path)) << read.refusal.toStdString();
    EXPECT_TRUE(read.refusal.contains(QString::number(c.size))) << read.refusal.toStdString();

    const std::string refusal = IniFile::TooLargeText(path, c.size).toStdString();
    const auto expectRefusal = [&](const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), refusal);
        }
    };
    expectRefusal([&] { ini.ReadString(QStringLiteral("PHOTO"), QStringLiteral("vignettes"), QString()); });
    expectRefusal(
        [&] { ini.WriteString(QStringLiteral("FTP"), QStringLiteral("Serveur"), QStringLiteral("x")); });
    expectRefusal([&] { ini.WriteSection(QStringLiteral("PHOTO"), PhotoSectionEntries(PhotoSettings {})); });
    EXPECT_EQ(StampOf(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("torvelle.ini") });
    // Not read into memory, not even once.
    EXPECT_LT(PeakKilobytes() - peakBefore, 8 * 1024) << "kilobytes taken at the peak";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsFileSize,
    testing::Values(SizeCase { "at the limit", Limit, true }, SizeCase { "one byte over", Limit + 1, false },
        SizeCase { "a copy gone wrong of 300 MB", 300 * 1000 * 1000, false }));

TEST(StoredSettings, NoFileIsNothingToLoadNorToReport)
{
    QTemporaryDir dir;
    const StoredSettingsRead read = ReadStoredSettings(
        dir.filePath(QStringLiteral("torvelle.ini")), dir.path() + u'/', PasswordProtection(dir.path()));
    EXPECT_EQ(read.outcome, StoredSettingsRead::Outcome::NoFile);
    EXPECT_TRUE(read.refusal.isEmpty());
}

// A save writes its section in one replacement: a value that cannot be stored,
// even the last, leaves the file byte for byte as it was.
TEST(IniFile, ASectionIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("torvelle.ini"));
    const QByteArray before("[PHOTO]\r\nvignettes=80\r\nQualit\xe9=85\r\n");
    WriteBytes(path, before);
    IniFile ini(path);
    PhotoSettings photo;
    photo.thumbnailWidthText = QStringLiteral("120");
    photo.networkFolder
        = QStringLiteral("/srv/\u0141\u00f3d\u017a"); // outside Windows-1252, written before "Qualité"
    EXPECT_THROW(ini.WriteSection(QStringLiteral("PHOTO"), PhotoSectionEntries(photo)), std::exception);
    EXPECT_EQ(ReadBytes(path), before);

    photo.networkFolder = QStringLiteral("/srv/été");
    ini.WriteSection(QStringLiteral("PHOTO"), PhotoSectionEntries(photo));
    EXPECT_EQ(ReadBytes(path),
        QByteArray(
            "[PHOTO]\r\nvignettes=120\r\nQualit\xe9=85\r\np\xe9riode1=\r\np\xe9riode2=\r\nImage_ftp=0\r\n"
            "Image_lan=0\r\nStockage_ftp=0\r\nStockage_lan=0\r\nImages_max=\r\nDossier=/srv/\xe9t\xe9\r\n"
            "D\xe9tection=0\r\nRattrapage=1\r\n"));
}

// The key is 32 bytes: a key file of any other size is damaged, found so
// without reading it whole, and never replaced.
TEST(PasswordProtection, AHugeKeyFileIsDamagedAndNotReadWhole)
{
    QTemporaryDir dir;
    const PasswordProtection protection(dir.path());
    QFile key(protection.KeyPath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    ASSERT_TRUE(key.resize(300 * 1000 * 1000));
    key.close();
    const long peakBefore = PeakKilobytes();
    EXPECT_EQ(protection.Unprotect(QStringLiteral(
                  "{torvelle-secretbox}AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")),
        std::nullopt);
    EXPECT_THROW(protection.Protect(QStringLiteral("secret")), std::exception);
    EXPECT_LT(PeakKilobytes() - peakBefore, 8 * 1024) << "kilobytes taken at the peak";
    EXPECT_EQ(QFileInfo(protection.KeyPath()).size(), 300 * 1000 * 1000);
}
} // namespace
