// The mount table: parsing, what is shown where, labels, and the changes
// between two readings.

#include "folders/MountTable.h"

#include "FoldersTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
using MountTable::MountClass;

QByteArray Fixture()
{
    QFile file(QStringLiteral(TORVELLE_TESTDATA "/folders/mountinfo"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QList<QByteArray> MountPoints(const std::vector<MountTable::MountEntry>& entries)
{
    QList<QByteArray> points;
    for (const MountTable::MountEntry& entry : entries)
        points << entry.mountPoint;
    return points;
}

TEST(MountTableTest, ParsesEveryWellFormedLineOncePerMountPoint)
{
    const std::vector<MountTable::MountEntry> entries = MountTable::ParseMountInfo(Fixture());
    struct Expected {
        QByteArray mountPoint;
        QByteArray type;
        QByteArray source;
        MountClass mountClass;
    };
    const Expected expected[] = {
        { "/proc", "proc", "proc", MountClass::Virtual },
        { "/sys", "sysfs", "sysfs", MountClass::Virtual },
        { "/dev", "devtmpfs", "devtmpfs", MountClass::Virtual },
        { "/dev/shm", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/sys/fs/cgroup", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/sys/fs/cgroup/unified", "cgroup2", "cgroup2", MountClass::Virtual },
        // Mounted twice: the place of the first line, the values of the last.
        { "/boot", "ext4", "/dev/sda3", MountClass::Local },
        { "/", "ext4", "/dev/sda1", MountClass::Local },
        { "/run", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/run/user/1000", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", MountClass::Network },
        { "/home/anne/Mes photos", "nfs4", "nas:/export/photos", MountClass::Network },
        { "/media/anne/CLE USB", "vfat", "/dev/sdb1", MountClass::Removable },
        { "/tmp", "tmpfs", "tmpfs", MountClass::Local },
        { "/mnt/serveur", "cifs", "//serveur/partage", MountClass::Network },
        { "/home/anne/distant", "fuse.sshfs", "anne@hote:/srv", MountClass::Network },
        { "/proc/sys/fs/binfmt_misc", "binfmt_misc", "binfmt_misc", MountClass::Virtual },
        { "/srv/data\\back", "xfs", "/dev/sdc1", MountClass::Local },
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mountPoint, expected[i].mountPoint) << i;
        EXPECT_EQ(entries[i].fileSystemType, expected[i].type) << i;
        EXPECT_EQ(entries[i].source, expected[i].source) << i;
        EXPECT_EQ(entries[i].mountClass, expected[i].mountClass) << expected[i].mountPoint.constData();
    }
}

TEST(MountTableTest, TheComputerShowsTheRootFirstThenTheOtherDisksInTableOrder)
{
    const auto entries = MountTable::ParseMountInfo(Fixture());
    EXPECT_EQ(MountPoints(MountTable::ComputerMounts(entries)),
        QList<QByteArray>({ "/", "/boot", "/media/anne/CLE USB", "/tmp", "/srv/data\\back" }));
    EXPECT_EQ(MountPoints(MountTable::NetworkMounts(entries)),
        QList<QByteArray>(
            { "/run/user/1000/gvfs", "/home/anne/Mes photos", "/mnt/serveur", "/home/anne/distant" }));
}

TEST(MountTableTest, Classification)
{
    struct Case {
        QByteArray type;
        QByteArray mountPoint;
        MountClass expected;
    };
    const Case cases[] = {
        { "ext4", "/", MountClass::Local },
        { "overlay", "/", MountClass::Local },
        { "btrfs", "/home", MountClass::Local },
        { "tmpfs", "/tmp", MountClass::Local },
        { "tmpfs", "/run/lock", MountClass::Virtual },
        { "squashfs", "/run/snapd/ns", MountClass::Virtual },
        { "ext4", "/run/media/anne/DISK", MountClass::Removable },
        { "vfat", "/media/CAMERA", MountClass::Removable },
        { "nfs", "/media/nas", MountClass::Network },
        { "smb3", "/mnt/share", MountClass::Network },
        { "fuse.sshfs", "/home/anne/far", MountClass::Network },
        { "cgroup", "/mnt/cgroup", MountClass::Virtual },
        { "ext4", "/devices", MountClass::Local }, // not below /dev
        { "ext4", "/dev/disk-image", MountClass::Virtual },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MountTable::Classify(c.type, c.mountPoint), c.expected)
            << c.type.constData() << " " << c.mountPoint.constData();
}

TEST(MountTableTest, ChangesBetweenTwoReadings)
{
    const auto before = MountTable::ParseMountInfo(Fixture());
    QByteArray text = Fixture();
    text.replace("55 27 8:17 / /media/anne/CLE\\040USB rw,nosuid - vfat /dev/sdb1 rw,uid=1000\n", "");
    text.replace("/dev/sda3", "/dev/sda4");
    text.replace("25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n", "");
    text += "70 27 8:33 / /media/anne/NEW rw - vfat /dev/sdc1 rw\n";
    text += "71 51 0:60 / /run/user/1000/doc rw - fuse.portal portal rw\n";
    const auto after = MountTable::ParseMountInfo(text);

    const std::vector<MountTable::MountChange> changes = MountTable::Changes(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[0].inserted);
    EXPECT_EQ(changes[0].mountPoint, "/media/anne/CLE USB");
    EXPECT_TRUE(changes[1].inserted);
    EXPECT_EQ(changes[1].mountPoint, "/boot"); // another device there now
    EXPECT_TRUE(changes[2].inserted);
    EXPECT_EQ(changes[2].mountPoint, "/media/anne/NEW");
    EXPECT_TRUE(MountTable::Changes(after, after).empty());
}

TEST(MountTableTest, LabelsNameTheirDevicesAndMountsAreNamedByLabelSourceOrPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray base = QFile::encodeName(folder.path());
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/by-label"));
    WriteFile(base + "/sdb1", "");
    ASSERT_EQ(::symlink("../sdb1", (base + "/by-label/CLE\\x20USB").constData()), 0);
    ASSERT_EQ(::symlink("../gone", (base + "/by-label/GONE").constData()), 0);

    const auto labels = MountTable::ReadLabels(base + "/by-label");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.at(base + "/sdb1"), "CLE USB");
    EXPECT_TRUE(MountTable::ReadLabels(base + "/missing").empty());

    WriteFile(base + "/mountinfo",
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / /media/x rw - vfat "
            + base + "/sdb1 rw\n3 1 0:5 / /mnt/nas rw - nfs nas:/export rw\n");
    const auto entries = MountTable::Read(base + "/mountinfo", base + "/by-label");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(MountTable::NormalName(entries[0]), "/");
    EXPECT_EQ(MountTable::NormalName(entries[1]), "CLE USB");
    EXPECT_EQ(MountTable::NormalName(entries[2]), "nas:/export");
}
} // namespace
