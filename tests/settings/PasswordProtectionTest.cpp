/*
 * Exercises the round trip of a password through Protect and Unprotect against real files in a
 * temporary folder. The fixture gives each test a key folder that does not exist yet, so the first
 * Protect of a non-empty password has to create both the folder and the key. Later calls, and
 * other objects on the same folder, share that key through the disk. Unprotect answers a value it
 * cannot open with nullopt, while Protect throws when the key file is damaged.
 */
#include "settings/PasswordProtection.h"

#include "QtFileBytes.h"
#include "SettingsFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {
// The mask drops the file type bits from st_mode but keeps setuid, setgid and sticky, so a stray
// one of those also fails the comparison with 0600 or 0700.
unsigned Mode(const QString& path)
{
    struct stat status { };
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

class PasswordProtectionTest : public testing::Test {
protected:
    QTemporaryDir home;
    // Must stay declared after home, as members are initialised in order of declaration and this
    // path is built from it.
    QString keyFolder = home.filePath(QStringLiteral("config/torvelle"));
    PasswordProtection protection { keyFolder };
};

TEST_F(PasswordProtectionTest, ProtectsWithAPrivateKeyCreatedOnFirstUse)
{
    const QString password = QStringLiteral("pâté € 42");
    EXPECT_FALSE(QFile::exists(protection.KeyPath()));
    const QString stored = protection.Protect(password);

    EXPECT_TRUE(PasswordProtection::IsProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("pâté")));
    EXPECT_EQ(protection.Unprotect(stored), password);
    EXPECT_EQ(Mode(protection.KeyPath()), 0600u);
    EXPECT_EQ(Mode(keyFolder), 0700u);
    EXPECT_EQ(QFile(protection.KeyPath()).size(), 32);
    // A fresh nonce each time, and the same key found again.
    const QString again = protection.Protect(password);
    EXPECT_NE(again, stored);
    EXPECT_EQ(PasswordProtection(keyFolder).Unprotect(again), password);
    EXPECT_EQ(
        QDir(keyFolder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("secret.key") });
}

TEST_F(PasswordProtectionTest, PlainAndEmptyValuesAreThePasswordItself)
{
    EXPECT_EQ(protection.Protect(QString()), QString());
    EXPECT_EQ(protection.Unprotect(QString()), QString());
    EXPECT_EQ(protection.Unprotect(QStringLiteral("secret€")), QStringLiteral("secret€"));
    EXPECT_FALSE(QFile::exists(protection.KeyPath()));
}

TEST_F(PasswordProtectionTest, ValuesThatCannotBeOpenedGiveNoPassword)
{
    const QString stored = protection.Protect(QStringLiteral("motdepasse"));
    QString flipped = stored;
    // Picks B when the character is already A, so the copy differs from the stored value whatever
    // the nonce made of it.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';

    QTemporaryDir otherHome;
    const PasswordProtection otherUser(otherHome.filePath(QStringLiteral("torvelle")));

    const QString cases[] = { flipped, stored.left(stored.size() - 8), QStringLiteral("{torvelle-secretbox}"),
        QStringLiteral("{torvelle-secretbox}not base64 at all!"),
        QStringLiteral("{torvelle-secretbox}QUJD") };
    for (const QString& damaged : cases)
        EXPECT_EQ(protection.Unprotect(damaged), std::nullopt) << damaged.toStdString();
    EXPECT_EQ(otherUser.Unprotect(stored), std::nullopt);
    EXPECT_FALSE(QFile::exists(otherUser.KeyPath())) << "opening must not create a key";
}

TEST_F(PasswordProtectionTest, DamagedKeyIsNeitherUsedNorReplaced)
{
    ASSERT_TRUE(QDir().mkpath(keyFolder));
    WriteBytes(protection.KeyPath(), "short");
    EXPECT_THROW(protection.Protect(QStringLiteral("x")), std::exception);
    EXPECT_EQ(ReadBytes(protection.KeyPath()), QByteArray("short"));
}

TEST(PasswordProtection, DefaultKeyFolderFollowsXdgConfigHome)
{
    // A null array means the variable was unset, an empty one that it was set to nothing. The
    // restore below keeps the two apart, since later tests in the process share the environment.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(PasswordProtection::DefaultKeyFolder(), QStringLiteral("/tmp/somewhere/torvelle"));
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(PasswordProtection::DefaultKeyFolder(), QDir::homePath() + QStringLiteral("/.config/torvelle"));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}
} // namespace
