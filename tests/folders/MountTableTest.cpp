// The mount table: parsing, what is shown where (a desktop's places), the
// system table, labels and names, and the changes between two readings.

#include "folders/MountTable.h"

#include "FoldersTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {
using MountTable::MountClass;

// Returns the whole content of a file of the test data. The check is an EXPECT because gtest's
// ASSERT macros need a function that returns void. When the file cannot be opened, the test is
// marked as failed with the file's name, and the caller goes on with an empty array.
QByteArray Testdata(const char* name)
{
    QFile file(QStringLiteral(TORVELLE_TESTDATA "/folders/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// ChangesBetweenTwoReadings edits this text by exact match, so changing the device names or the
// /dev/shm and CLE USB lines of the fixture means changing that test too.
QByteArray Fixture()
{
    return Testdata("mountinfo");
}

// The rules of anne's desktop, with nothing in the system table.
MountTable::DisplayRules Anne()
{
    MountTable::DisplayRules rules;
    rules.homeFolder = "/home/anne";
    // Decides whose folder below /media and /run/media counts as the user's own: /media/anne/CLE
    // is shown, /media/bob/CLE is not.
    rules.userName = "anne";
    return rules;
}

// Reduces entries to their paths and keeps their order, so that comparing two lists checks the
// order as well as the content.
QList<QByteArray> MountPoints(const std::vector<MountTable::MountEntry>& entries)
{
    QList<QByteArray> points;
    for (const MountTable::MountEntry& entry : entries)
        points << entry.mountPoint;
    return points;
}

// Reads the fixture with the display rules applied, so the classes here are final ones. /tmp shows
// the difference: Classify alone calls a tmpfs there Local, but the rules do not show it and it
// ends up Hidden. Network and Virtual entries keep their class.
TEST(MountTableTest, ParsesEveryWellFormedLineOncePerMountPoint)
{
    const std::vector<MountTable::MountEntry> entries = MountTable::ParseMountInfo(Fixture(), Anne());
    struct Expected {
        QByteArray mountPoint;
        QByteArray type;
        QByteArray source;
        MountClass mountClass;
    };
    // In the order of the mount table, which the loop below compares index by index. Paths are
    // expected decoded: \040 in the text has become a space, and the last path holds one real
    // backslash.
    const Expected expected[] = {
        { "/proc", "proc", "proc", MountClass::Virtual },
        { "/sys", "sysfs", "sysfs", MountClass::Virtual },
        { "/dev", "devtmpfs", "devtmpfs", MountClass::Virtual },
        { "/dev/shm", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/sys/fs/cgroup", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/sys/fs/cgroup/unified", "cgroup2", "cgroup2", MountClass::Virtual },
        // Mounted twice: the place of the first line, the values of the last.
        { "/boot", "ext4", "/dev/sda3", MountClass::Hidden },
        { "/", "ext4", "/dev/sda1", MountClass::Local },
        { "/run", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/run/user/1000", "tmpfs", "tmpfs", MountClass::Virtual },
        { "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", MountClass::Network },
        { "/home/anne/Mes photos", "nfs4", "nas:/export/photos", MountClass::Network },
        { "/media/anne/CLE USB", "vfat", "/dev/sdb1", MountClass::Removable },
        { "/tmp", "tmpfs", "tmpfs", MountClass::Hidden },
        { "/mnt/serveur", "cifs", "//serveur/partage", MountClass::Network },
        { "/home/anne/distant", "fuse.sshfs", "anne@hote:/srv", MountClass::Network },
        { "/proc/sys/fs/binfmt_misc", "binfmt_misc", "binfmt_misc", MountClass::Virtual },
        { "/srv/data\\back", "xfs", "/dev/sdc1", MountClass::Hidden },
    };
    // Must stop the test on a mismatch, since the loop indexes expected by the positions of
    // entries.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mountPoint, expected[i].mountPoint) << i;
        EXPECT_EQ(entries[i].fileSystemType, expected[i].type) << i;
        EXPECT_EQ(entries[i].source, expected[i].source) << i;
        EXPECT_EQ(entries[i].mountClass, expected[i].mountClass) << expected[i].mountPoint.constData();
    }
}

// Splits the 18 parsed entries by class. The one Local and the one Removable place go to the
// computer, the four Network places to the network list, and Hidden and Virtual entries appear in
// neither.
TEST(MountTableTest, TheComputerShowsTheRootFirstThenTheOtherPlacesInTableOrder)
{
    const auto entries = MountTable::ParseMountInfo(Fixture(), Anne());
    EXPECT_EQ(
        MountPoints(MountTable::ComputerMounts(entries)), QList<QByteArray>({ "/", "/media/anne/CLE USB" }));
    // The gvfs mount is here although it lies below /run, where other mounts are Virtual: its file
    // system type settles the class before its place does.
    EXPECT_EQ(MountPoints(MountTable::NetworkMounts(entries)),
        QList<QByteArray>(
            { "/run/user/1000/gvfs", "/home/anne/Mes photos", "/mnt/serveur", "/home/anne/distant" }));
}

// A desktop's table (snaps, /boot/efi, other users' media, a disc image, a
// portal...) and its system table: the computer shows the root and the
// user's places only, each named by its label or its folder.
TEST(MountTableTest, OnADesktopTheComputerShowsOnlyTheUsersPlaces)
{
    MountTable::DisplayRules rules = Anne();
    // The system table has to be in the rules before the mounts are parsed, because the parser
    // uses the rules to settle each entry's class.
    rules.systemTable = MountTable::ParseSystemTable(Testdata("desktop-fstab"));
    const auto entries = MountTable::ParseMountInfo(Testdata("desktop-mountinfo"), rules);
    const std::vector<MountTable::MountEntry> computer = MountTable::ComputerMounts(entries);
    // /mnt/data is neither below the home folder nor a medium, so it takes a mark in the system
    // table to be listed. /media/cdrom0 sits right below /media, where no user name is needed.
    EXPECT_EQ(MountPoints(computer),
        QList<QByteArray>({ "/", "/mnt/data", "/media/anne/USBKEY", "/media/cdrom0", "/run/media/anne/DISQUE",
            "/home/anne/Musique" }));
    QStringList names;
    for (const MountTable::MountEntry& entry : computer)
        names << MountTable::NormalName(entry);
    // No labels are given here, so the root gets its fixed name and the others the last part of
    // their path: /run/media/anne/DISQUE becomes DISQUE.
    EXPECT_EQ(names, QStringList({ "Système de fichiers", "data", "USBKEY", "cdrom0", "DISQUE", "Musique" }));
    EXPECT_EQ(MountPoints(MountTable::NetworkMounts(entries)),
        QList<QByteArray>({ "/run/user/1000/gvfs", "/home/anne/Mes photos" }));

    // What is left out is Hidden (a disk) or Virtual (the system's own).
    const std::map<QByteArray, MountClass> left = {
        { "/snap/core22/1748", MountClass::Hidden },
        { "/snap/firefox/5361", MountClass::Hidden },
        { "/boot/efi", MountClass::Hidden },
        { "/home", MountClass::Hidden },
        { "/mnt/backup", MountClass::Hidden },
        { "/media/anne/SAUVEGARDE", MountClass::Hidden },
        { "/media/anne/Ubuntu 24.04", MountClass::Hidden },
        { "/media/bob/CLE", MountClass::Hidden },
        { "/run/media/bob/AUTRE", MountClass::Hidden },
        { "/home/anne/.cache/doc", MountClass::Hidden },
        { "/tmp", MountClass::Hidden },
        { "/var/lib/docker/overlay2/3f1c/merged", MountClass::Hidden },
        { "/run/user/1000/doc", MountClass::Virtual },
    };
    // Entries that the map does not name are passed over, so the map need not repeat the whole
    // table.
    for (const MountTable::MountEntry& entry : entries) {
        const auto found = left.find(entry.mountPoint);
        if (found != left.end()) {
            EXPECT_EQ(entry.mountClass, found->second) << entry.mountPoint.constData();
        }
    }
}

// The rules one by one, each against the one line of the system table it
// needs.
TEST(MountTableTest, WhatTheComputerShows)
{
    struct Case {
        // Printed when the case fails, to tell apart rows that share a mount point.
        const char* what;
        QByteArray mountPoint;
        QByteArray source;
        QByteArray systemTable;
        bool shown;
    };
    // Together the rows fix the precedence of the rules. The root is shown even when marked
    // hidden. Elsewhere a show mark wins over a hide mark and over the exclusion of /boot, and a
    // hide mark wins over a place that would be shown, such as the user's media. Paths are
    // compared by whole folder names, so /home/annexe is not below /home/anne. An option has to be
    // the mark itself or the mark followed by a value: x-gvfs-show=1 counts, x-gvfs-showing does
    // not.
    const Case cases[] = {
        { "the root", "/", "/dev/sda1", "", true },
        { "the root, marked hidden", "/", "/dev/sda1", "/dev/sda1 / ext4 x-gvfs-hide 0 1", true },
        { "below the home folder", "/home/anne/disque", "/dev/sdb1", "", true },
        { "the home folder itself", "/home/anne", "/dev/sdb1", "", false },
        { "beside the home folder", "/home/annexe", "/dev/sdb1", "", false },
        { "in a dot folder of the home folder", "/home/anne/.local/x", "/dev/sdb1", "", false },
        { "the user's media", "/media/anne/CLE", "/dev/sdb1", "", true },
        { "deeper in the user's media", "/media/anne/CLE/part", "/dev/sdb1", "", true },
        { "right below /media", "/media/CLE", "/dev/sdb1", "", true },
        { "another user's media", "/media/bob/CLE", "/dev/sdb1", "", false },
        { "the user's runtime media", "/run/media/anne/CLE", "/dev/sdb1", "", true },
        { "another user's runtime media", "/run/media/bob/CLE", "/dev/sdb1", "", false },
        { "/media itself", "/media", "/dev/sdb1", "", false },
        { "a user named like a prefix", "/media/ann/CLE", "/dev/sdb1", "", false },
        { "a disc image", "/media/anne/ISO", "/dev/loop7", "", false },
        { "a snap", "/snap/core22/1748", "/dev/loop0", "", false },
        { "a snap from no loop device", "/snap/core22/1748", "tmpfs", "", false },
        { "/boot", "/boot", "/dev/sda2", "", false },
        { "below /boot", "/boot/efi", "/dev/sda3", "", false },
        { "a medium named boot", "/media/anne/boot", "/dev/sdb1", "", true },
        { "a system mount", "/var", "/dev/sda4", "", false },
        { "marked shown", "/mnt/data", "/dev/sdc1", "LABEL=DATA /mnt/data ext4 defaults,x-gvfs-show 0 2",
            true },
        { "marked shown, with a value", "/srv/x", "/dev/sdc1", "/dev/sdc1 /srv/x ext4 x-gvfs-show=1 0 2",
            true },
        { "marked shown by its escaped path", "/mnt/mes données", "/dev/sdc1",
            "/dev/sdc1 /mnt/mes\\040données/ ext4 rw,x-gvfs-show 0 2", true },
        { "marked shown, below /boot", "/boot/efi", "/dev/sda3", "UUID=A /boot/efi vfat x-gvfs-show 0 1",
            true },
        { "marked hidden", "/media/anne/CLE", "/dev/sdb1", "LABEL=CLE /media/anne/CLE vfat x-gvfs-hide 0 0",
            false },
        { "marked both: shown wins", "/mnt/data", "/dev/sdc1",
            "/dev/sdc1 /mnt/data ext4 x-gvfs-hide,x-gvfs-show 0 0", true },
        { "an option that only starts like the mark", "/mnt/data", "/dev/sdc1",
            "/dev/sdc1 /mnt/data ext4 x-gvfs-showing 0 0", false },
        { "another mount marked", "/mnt/data", "/dev/sdc1", "/dev/sdd1 /mnt/other ext4 x-gvfs-show 0 0",
            false },
    };
    for (const Case& c : cases) {
        // Fresh rules for each row, so that a mark from one row cannot affect the next.
        MountTable::DisplayRules rules = Anne();
        rules.systemTable = MountTable::ParseSystemTable(c.systemTable);
        MountTable::MountEntry entry;
        entry.mountPoint = c.mountPoint;
        entry.source = c.source;
        // The same class for all rows, so differing results come from the place, the source and
        // the marks alone.
        entry.mountClass = MountClass::Local;
        EXPECT_EQ(MountTable::ShownOnComputer(entry, rules), c.shown) << c.what;
    }

    // A home folder of "/" (a system account) shows nothing for it.
    MountTable::DisplayRules system;
    // Since all absolute paths lie below "/", taking this home folder literally would show /srv/x
    // and the other system mounts.
    system.homeFolder = "/";
    MountTable::MountEntry entry;
    entry.mountPoint = "/srv/x";
    entry.source = "/dev/sdc1";
    EXPECT_FALSE(MountTable::ShownOnComputer(entry, system));
    // A trailing slash on the home folder must not matter: /srv/x counts as below /srv/.
    system.homeFolder = "/srv/";
    EXPECT_TRUE(MountTable::ShownOnComputer(entry, system));
}

// Three of the lines give an entry. The comment, the blank line, the swap line, whose mount point
// "none" is not a path, and the last line, which has three fields and no options, are skipped
// without stopping the parse.
TEST(MountTableTest, TheSystemTable)
{
    const auto entries
        = MountTable::ParseSystemTable("# comment\n"
                                       "\n"
                                       "UUID=1 / ext4 errors=remount-ro 0 1\n"
                                       "/swapfile none swap sw 0 0\n"
                                       "LABEL=DATA\t/mnt/data/\text4\tdefaults,x-gvfs-show\t0\t2\n"
                                       "  /dev/sdb1   /media/mes\\040photos  vfat  user,noauto\n"
                                       "/dev/sdc1 /too/short ext4\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].options, QList<QByteArray>({ "errors=remount-ro" }));
    // Fields may be separated by tabs, and the slash that ends /mnt/data/ is dropped, so the path
    // can match the one in the mount table.
    EXPECT_EQ(entries[1].mountPoint, "/mnt/data");
    EXPECT_EQ(entries[1].options, QList<QByteArray>({ "defaults", "x-gvfs-show" }));
    // Leading and repeated blanks are accepted, and so is a line that ends after the options,
    // without its two numbers.
    EXPECT_EQ(entries[2].mountPoint, "/media/mes photos");
    EXPECT_EQ(entries[2].options, QList<QByteArray>({ "user", "noauto" }));
    // A missing table counts as an empty one, not as an error. The mount probe passes this same
    // path to run without marks.
    EXPECT_TRUE(MountTable::ReadSystemTable("/nonexistent/fstab").empty());
}

// Classify sees only the type and the place, not the display rules, so Hidden is not among its
// results here.
TEST(MountTableTest, Classification)
{
    struct Case {
        QByteArray type;
        QByteArray mountPoint;
        MountClass expected;
    };
    // The type comes first: nfs below /media is Network, and cgroup below /mnt is Virtual.
    // Otherwise the place decides. Mounts below /run are Virtual, except below /run/media, where
    // they are Removable like those below /media.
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

// Makes eight edits to the fixture, of which four touch a place that is shown on the computer or
// the network. The other four concern Hidden or Virtual mounts and must give no change.
TEST(MountTableTest, ChangesBetweenTwoReadings)
{
    const auto before = MountTable::ParseMountInfo(Fixture(), Anne());
    QByteArray text = Fixture();
    // The text must match the fixture's line to the byte, newline included. Otherwise replace()
    // alters nothing and the expected removal does not come.
    text.replace("55 27 8:17 / /media/anne/CLE\\040USB rw,nosuid - vfat /dev/sdb1 rw,uid=1000\n", "");
    // The root keeps its mount point and gets another source, which must be noticed although no
    // path appears or disappears.
    text.replace("/dev/sda1", "/dev/sda9");
    text.replace("/dev/sda3", "/dev/sda4"); // /boot, which is not shown
    text.replace("25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n", "");
    // The added lines need the fixture to end with a newline; without one, this line would run
    // into the last mount.
    text += "70 27 8:33 / /media/anne/NEW rw - vfat /dev/sdc1 rw\n";
    text += "71 51 0:60 / /run/user/1000/doc rw - fuse.portal portal rw\n";
    text += "72 27 7:3 / /snap/core22/1748 ro - squashfs /dev/loop3 ro\n";
    text += "73 27 0:61 / /mnt/nas rw - nfs nas:/export rw\n";
    const auto after = MountTable::ParseMountInfo(text, Anne());

    const std::vector<MountTable::MountChange> changes = MountTable::Changes(before, after);
    // Removals come first, then insertions in the order of the new table. A changed device gives a
    // single insertion, with no removal before it.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_FALSE(changes[0].inserted);
    EXPECT_EQ(changes[0].mountPoint, "/media/anne/CLE USB");
    EXPECT_TRUE(changes[1].inserted);
    EXPECT_EQ(changes[1].mountPoint, "/"); // another device there now
    EXPECT_TRUE(changes[2].inserted);
    EXPECT_EQ(changes[2].mountPoint, "/media/anne/NEW");
    EXPECT_TRUE(changes[3].inserted);
    EXPECT_EQ(changes[3].mountPoint, "/mnt/nas");
    // Comparing a reading with itself gives nothing, so an unchanged table leads to no changes.
    EXPECT_TRUE(MountTable::Changes(after, after).empty());
}

// Builds a small copy of a by-label folder and a mount table that refers to it, so the test does
// not depend on the disks of the machine.
TEST(MountTableTest, LabelsNameTheirDevicesAndMountsAreNamedByLabelSourceOrPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray base = QFile::encodeName(folder.path());
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/by-label"));
    // The device is an empty ordinary file. It has to exist, because a label whose link leads
    // nowhere is left out, as GONE shows.
    WriteFile(base + "/sdb1", "");
    // The link's name holds the four characters \x20, not a space; ReadLabels decodes them. Its
    // target is relative to by-label, so it leads to sdb1 in the folder above.
    ASSERT_EQ(::symlink("../sdb1", (base + "/by-label/CLE\\x20USB").constData()), 0);
    ASSERT_EQ(::symlink("../gone", (base + "/by-label/GONE").constData()), 0);

    const auto labels = MountTable::ReadLabels(base + "/by-label");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.at(base + "/sdb1"), "CLE USB");
    EXPECT_TRUE(MountTable::ReadLabels(base + "/missing").empty());

    // The second line's source is the full path of sdb1, the same path under which ReadLabels
    // files the label. That match is how the mount gets its name.
    WriteFile(base + "/mountinfo",
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / /media/x rw - vfat "
            + base + "/sdb1 rw\n3 1 0:5 / /mnt/nas rw - nfs nas:/export rw\n");
    const auto entries = MountTable::Read(base + "/mountinfo", base + "/by-label", Anne());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(MountTable::NormalName(entries[0]), "Système de fichiers");
    EXPECT_EQ(MountTable::NormalName(entries[1]), "CLE USB");
    // A network place is named by its source, not by its folder, which would give "nas".
    EXPECT_EQ(MountTable::NormalName(entries[2]), "nas:/export");

    // Without a label, a place is named by its folder; the root's label wins too.
    struct Case {
        QByteArray mountPoint;
        QString label;
        QString name;
    };
    // The byte E9 alone is not valid UTF-8, so it becomes the replacement character U+FFFD instead
    // of making the name fail or come out empty.
    const Case cases[] = {
        { "/media/anne/CLE USB", "", "CLE USB" },
        { "/home/anne/Musique", "", "Musique" },
        { "/media/caf\xE9", "", QString::fromUtf8("caf\uFFFD") },
        { "/", "Debian", "Debian" },
        { "/", "", "Système de fichiers" },
    };
    for (const Case& c : cases) {
        MountTable::MountEntry entry;
        entry.mountPoint = c.mountPoint;
        // With a Local class the name comes from the label or the folder; a Network entry would be
        // named by its source, which is not set here.
        entry.mountClass = MountClass::Local;
        entry.label = c.label;
        EXPECT_EQ(MountTable::NormalName(entry), c.name) << c.mountPoint.constData();
    }
}
} // namespace
