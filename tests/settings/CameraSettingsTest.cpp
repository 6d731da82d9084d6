// The section [CAMERA]: "Adresse", "Identifiant" and "Passe" (protected as the
// FTP one), read by the load; a file without it means the webcams.
#include "settings/IniContents.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
TEST(CameraSettings, TheSectionIsReadAndItsProtectedPasswordOpened)
{
    // QTemporaryDir deletes its folder when destroyed, so it is declared before the protection
    // object that is given its path and outlives it.
    QTemporaryDir keys;
    const PasswordProtection protection(keys.path());
    const QString stored = protection.Protect(QStringLiteral("p@ss:wörd"));
    // Without this stop, a Protect that returned its input would let the "Protected" row pass as a
    // second "InClear".
    ASSERT_TRUE(PasswordProtection::IsProtected(stored));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString address;
        QString user;
        QString password;
        // Tells a damaged password from a missing one: "AddressAlone" and "Damaged" both expect an
        // empty password, and only this flag differs.
        bool unreadable;
    };
    const Case cases[] = {
        { "NoSectionTheWebcams", "[PHOTO]\r\nAdresse=rtsp://x/\r\n", "", "", "", false },
        { "AddressAlone", "[CAMERA]\r\nAdresse=rtsp://cam:554/flux\r\n", "rtsp://cam:554/flux", "", "", false },
        { "Protected", "[CAMERA]\r\nAdresse=http://cam/v\r\nIdentifiant=gardien\r\nPasse=" + stored.toLatin1() + "\r\n",
            "http://cam/v", "gardien", QStringLiteral("p@ss:wörd"), false },
        { "InClear", "[CAMERA]\r\nAdresse=http://cam/v\r\nPasse=clair\r\n", "http://cam/v", "", "clair", false },
        { "Damaged", "[CAMERA]\r\nAdresse=http://cam/v\r\nPasse={torvelle-secretbox}AAAA\r\n", "http://cam/v", "", "",
            true },
    };
    for (const Case& c : cases) {
        const StoredSettings settings = StoredSettingsFrom(IniContents(c.bytes), QStringLiteral("/b/"), protection);
        EXPECT_EQ(settings.camera.address, c.address) << c.name;
        EXPECT_EQ(settings.camera.user, c.user) << c.name;
        EXPECT_EQ(settings.camera.password, c.password) << c.name;
        EXPECT_EQ(settings.cameraPasswordUnreadable, c.unreadable) << c.name;
        // No row has an [FTP] section, so even the damaged camera password must leave this flag
        // false.
        EXPECT_FALSE(settings.passwordUnreadable) << c.name << ": the FTP password is another";
    }
}

TEST(CameraSettings, TheSaveWritesTheThreeKeysWithThePasswordAsGiven)
{
    // The two passwords differ on purpose: the entry must carry the second argument, and "secret"
    // from the struct must not reach it.
    const std::vector<IniFile::Entry> entries = CameraSectionEntries(
        CameraSettings { QStringLiteral("rtsp://cam/"), QStringLiteral("gardien"), QStringLiteral("secret") },
        QStringLiteral("{torvelle-secretbox}xyz"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, QStringLiteral("Adresse"));
    EXPECT_EQ(entries[1].first, QStringLiteral("Identifiant"));
    EXPECT_EQ(entries[2].first, QStringLiteral("Passe"));
    EXPECT_EQ(entries[2].second, QStringLiteral("{torvelle-secretbox}xyz"));
}
} // namespace
