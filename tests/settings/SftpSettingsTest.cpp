// The FTP section's keys of SFTP: "SFTP" (a tick) and "Clé" (the key file), read by the load
// and written by the FTP dialog's save after the keys before them; a file without them is
// FTP as before.
#include "QtFileBytes.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct LoadCase {
    const char* name;
    QByteArray section; // the bytes of section [FTP], Windows-1252
    bool sftp;
    QString keyFile;
    bool tls; // as the file says: under SFTP it counts for nothing, and is still read
};

// Makes a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

// The test puts the [FTP] header before each section text, so the last case leaves that section
// empty and opens [PHOTO], whose keys must not count. The word yes does not set the tick as 1
// does, and the blanks around /k are dropped. Byte C9 is the capital of E9 in Windows-1252, so key
// matching ignores case for the accented letter too.
const LoadCase LoadCases[] = {
    { "WithoutTheKeysFtpAsBefore", "Serveur=ftp.x\r\nTLS=1\r\n", false, "", true },
    { "Sftp", "Serveur=ssh.x:2222\r\nSFTP=1\r\nCl\xe9=~/.ssh/id_ed25519\r\n", true, "~/.ssh/id_ed25519",
        false },
    { "SftpBesideTlsAndPassive", "Passif=1\r\nTLS=1\r\nSFTP=1\r\n", true, "", true },
    { "OtherWordsLeaveTheTickClear", "SFTP=yes\r\nCl\xe9= /k \r\n", false, "/k", false },
    { "KeysInAnyCase", "sftp=1\r\nCL\xc9=/k\r\n", true, "/k", false },
    { "OnlyInTheFtpSection", "[PHOTO]\r\nSFTP=1\r\nCl\xe9=/k\r\n", false, "", false },
};

class SftpKeysLoad : public testing::TestWithParam<LoadCase> { };
} // namespace

TEST_P(SftpKeysLoad, FollowTheTickRuleAndGiveTheKeyFileAsItStands)
{
    const LoadCase& c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("torvelle.ini"));
    WriteBytes(path, "[FTP]\r\n" + c.section);
    const StoredSettingsRead read = ReadStoredSettings(
        path, folder.path() + "/", PasswordProtection(folder.filePath(QStringLiteral("key"))));
    // Stops the test here when nothing was loaded, as the settings would then tell nothing about
    // the keys.
    ASSERT_EQ(read.outcome, StoredSettingsRead::Outcome::Loaded);
    EXPECT_EQ(read.settings.ftp.sftp, c.sftp);
    EXPECT_EQ(read.settings.ftp.keyFile, c.keyFile);
    EXPECT_EQ(read.settings.ftp.tls, c.tls);
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique, so
// a new entry in LoadCases has to be named that way.
INSTANTIATE_TEST_SUITE_P(Keys, SftpKeysLoad, testing::ValuesIn(LoadCases),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Saves into a file that does not exist yet and compares its exact bytes before loading it back.
// The byte comparison fixes the key order and the one-byte E9 in both key and value, which a round
// trip alone would not show.
TEST(SftpKeysSave, ComeAfterTheFingerprintInWindows1252AndSurviveALoad)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("torvelle.ini"));
    FtpSettings ftp;
    ftp.server = QStringLiteral("ssh.exemple.fr:2222");
    ftp.fingerprint = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    ftp.sftp = true;
    ftp.keyFile = QStringLiteral("/home/clé/id_ed25519");
    IniFile(path).WriteSection(QStringLiteral("FTP"), FtpSectionEntries(ftp, QString()));
    EXPECT_EQ(ReadBytes(path),
        "[FTP]\r\nServeur=ssh.exemple.fr:2222\r\nIdentifiant=\r\nPasse=\r\nDossier=\r\nPassif=0\r\nTLS=0\r\n"
        "Empreinte=SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU\r\nSFTP=1\r\nCl\xe9=/home/cl\xe9/"
        "id_ed25519\r\n");

    const StoredSettingsRead read = ReadStoredSettings(
        path, folder.path() + "/", PasswordProtection(folder.filePath(QStringLiteral("key"))));
    EXPECT_TRUE(read.settings.ftp.sftp);
    EXPECT_EQ(read.settings.ftp.keyFile, ftp.keyFile);
    EXPECT_EQ(read.settings.ftp.fingerprint, ftp.fingerprint);

    // The second save goes over the existing section: a cleared tick has to replace the earlier 1
    // with an explicit 0, not drop the key.
    ftp.sftp = false;
    IniFile(path).WriteSection(QStringLiteral("FTP"), FtpSectionEntries(ftp, QString()));
    EXPECT_TRUE(ReadBytes(path).contains("\r\nSFTP=0\r\n"));
}
