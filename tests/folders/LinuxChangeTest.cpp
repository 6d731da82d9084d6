// Change notifications of the Linux namespace through real inotify and a
// real mount table: what is posted for folders made, renamed, moved and
// removed in loaded folders, what is not, and when registration is refused.

#include "FoldersTestSupport.h"
#include "folders/LinuxShellNamespace.h"
#include "folders/ShellTypes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr std::uint32_t AllEvents
    = SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_RENAMEFOLDER;
constexpr int Message = 0x402;

// Serves events until collector holds count changes (or a generous limit
// passes, which the caller's checks then report).
void WaitForChanges(ChangeCollector& collector, std::size_t count)
{
    QDeadlineTimer limit(10000);
    while (collector.changes.size() < count && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void Enumerate(ShellFolder& folder)
{
    std::unique_ptr<ShellEnumerator> enumerator;
    ASSERT_EQ(folder.EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, enumerator),
        ShellFolder::EnumResult::Started);
}

class LinuxChangeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        base = QFile::encodeName(folder.path());
        desk = base + "/desk";
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(desk + "/Documents")));
        LinuxShellPlaces places;
        places.desktopFolder = desk;
        shell = std::make_unique<LinuxShellNamespace>(places);
        desktop = shell->GetDesktopFolder();
    }

    // Makes a folder and waits for its notification: everything posted
    // before it has arrived by then.
    void Marker(ChangeCollector& collector, const QByteArray& name)
    {
        const std::size_t before = collector.changes.size();
        ASSERT_EQ(::mkdir((desk + '/' + name).constData(), 0755), 0);
        WaitForChanges(collector, before + 1);
        ASSERT_FALSE(collector.changes.empty());
        ASSERT_EQ(collector.changes.back(), (ReceivedChange { SHCNE_MKDIR, desk + '/' + name, "" }));
    }

    QTemporaryDir folder;
    QByteArray base;
    QByteArray desk;
    std::unique_ptr<LinuxShellNamespace> shell;
    std::shared_ptr<ShellFolder> desktop;
};

TEST_F(LinuxChangeTest, FolderChangesInALoadedFolderArePosted)
{
    Enumerate(*desktop);
    ChangeCollector collector(Message);
    const unsigned long handle = shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {});
    ASSERT_NE(handle, 0u);

    ASSERT_EQ(::mkdir((desk + "/new").constData(), 0755), 0);
    ASSERT_EQ(::rename((desk + "/new").constData(), (desk + "/renamed").constData()), 0);
    ASSERT_EQ(::rename((desk + "/renamed").constData(), (base + "/outside").constData()), 0);
    ASSERT_EQ(::rename((base + "/outside").constData(), (desk + "/back").constData()), 0);
    ASSERT_EQ(::rmdir((desk + "/back").constData()), 0);
    WaitForChanges(collector, 5);
    // A link is known for a folder only while it exists: it is removed once
    // its creation has been seen.
    ASSERT_EQ(::symlink("Documents", (desk + "/link").constData()), 0);
    WaitForChanges(collector, 6);
    ASSERT_EQ(::unlink((desk + "/link").constData()), 0);
    WaitForChanges(collector, 7);
    const std::vector<ReceivedChange> expected = {
        { SHCNE_MKDIR, desk + "/new", "" },
        { SHCNE_RENAMEFOLDER, desk + "/new", desk + "/renamed" },
        { SHCNE_RENAMEFOLDER, desk + "/renamed", "" }, // moved out of every watched folder
        { SHCNE_MKDIR, desk + "/back", "" }, // moved in
        { SHCNE_RMDIR, desk + "/back", "" },
        { SHCNE_MKDIR, desk + "/link", "" }, // a link to a folder is a folder
        { SHCNE_RMDIR, desk + "/link", "" },
    };
    EXPECT_EQ(collector.changes, expected);
    EXPECT_TRUE(shell->ChangeNotifyDeregister(handle));
    EXPECT_FALSE(shell->ChangeNotifyDeregister(handle));
}

TEST_F(LinuxChangeTest, FilesAndFoldersNotLoadedPostNothing)
{
    Enumerate(*desktop);
    ChangeCollector collector(Message);
    ASSERT_NE(shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {}), 0u);
    WriteFile(desk + "/image.jpg", "x");
    ASSERT_EQ(::unlink((desk + "/image.jpg").constData()), 0);
    ASSERT_EQ(::symlink("image.jpg", (desk + "/dangling").constData()), 0);
    ASSERT_EQ(::unlink((desk + "/dangling").constData()), 0);
    ASSERT_EQ(::mkdir((desk + "/Documents/inside").constData(), 0755), 0); // Documents never read
    Marker(collector, "marker");
    EXPECT_EQ(collector.changes.size(), 1u);
}

// Dot folders are not shown: making or removing one posts nothing; a folder
// renamed to a dot name goes, a dot folder renamed to a plain name comes.
TEST_F(LinuxChangeTest, DotFoldersComeAndGoOnlyByTheirPlainNames)
{
    ASSERT_EQ(::mkdir((desk + "/visible").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((desk + "/.secret").constData(), 0755), 0);
    Enumerate(*desktop);
    ChangeCollector collector(Message);
    ASSERT_NE(shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {}), 0u);
    ASSERT_EQ(::mkdir((desk + "/.cache").constData(), 0755), 0);
    ASSERT_EQ(::rmdir((desk + "/.cache").constData()), 0);
    ASSERT_EQ(::symlink("Documents", (desk + "/.lien").constData()), 0);
    ASSERT_EQ(::unlink((desk + "/.lien").constData()), 0);
    ASSERT_EQ(::rename((desk + "/visible").constData(), (desk + "/.visible").constData()), 0);
    ASSERT_EQ(::rename((desk + "/.secret").constData(), (desk + "/secret").constData()), 0);
    Marker(collector, "marker");
    const std::vector<ReceivedChange> expected = {
        { SHCNE_RENAMEFOLDER, desk + "/visible", desk + "/.visible" },
        { SHCNE_MKDIR, desk + "/secret", "" },
        { SHCNE_MKDIR, desk + "/marker", "" },
    };
    EXPECT_EQ(collector.changes, expected);
}

TEST_F(LinuxChangeTest, AFolderReadAfterRegistrationIsWatchedUntilReleased)
{
    ChangeCollector collector(Message);
    ASSERT_NE(shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {}), 0u);
    Enumerate(*desktop);
    auto documents = desktop->BindToObject(ItemIdList::OneElement(ItemIdList::FolderElement, 0, "Documents"));
    ASSERT_NE(documents, nullptr);
    Enumerate(*documents);
    ASSERT_EQ(::mkdir((desk + "/Documents/a").constData(), 0755), 0);
    WaitForChanges(collector, 1);
    ASSERT_EQ(collector.changes.size(), 1u);
    EXPECT_EQ(collector.changes[0], (ReceivedChange { SHCNE_MKDIR, desk + "/Documents/a", "" }));

    documents.reset();
    ASSERT_EQ(::mkdir((desk + "/Documents/b").constData(), 0755), 0);
    Marker(collector, "marker");
    EXPECT_EQ(collector.changes.size(), 2u);
}

TEST_F(LinuxChangeTest, OnlyTheRegisteredEventsArePosted)
{
    Enumerate(*desktop);
    ChangeCollector collector(Message);
    ASSERT_NE(shell->ChangeNotifyRegister(&collector, 3, SHCNE_RMDIR, Message, {}), 0u);
    ASSERT_EQ(::mkdir((desk + "/x").constData(), 0755), 0);
    ASSERT_EQ(::rmdir((desk + "/x").constData()), 0);
    WaitForChanges(collector, 1);
    ASSERT_EQ(collector.changes.size(), 1u);
    EXPECT_EQ(collector.changes[0].event, SHCNE_RMDIR);
}

TEST_F(LinuxChangeTest, RegistrationIsRefusedWhenInotifyCannotBeHad)
{
    Enumerate(*desktop);
    ChangeCollector collector(Message);
    rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit none = limit;
    none.rlim_cur = 0; // no new descriptor for this process
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const unsigned long refused = shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(refused, 0u);

    // Nothing half-made is left: a later registration works.
    ASSERT_NE(shell->ChangeNotifyRegister(&collector, 3, AllEvents, Message, {}), 0u);
    Marker(collector, "marker");
}

TEST_F(LinuxChangeTest, MountsAndUnmountsArePostedAsMedia)
{
    // The probe mounts small file systems in a mount namespace of its own
    // (as root), one in a dot folder of the home folder, which is not
    // shown, then one the computer shows, and prints what the namespace
    // posted.
    const QString target = folder.path() + "/mnt";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/.cache"));
    QProcess probe;
    probe.start(QStringLiteral(TORVELLE_MOUNT_PROBE), { folder.path() });
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QByteArray errors = probe.readAllStandardError();
    EXPECT_EQ(probe.exitCode(), 0) << errors.constData();
    EXPECT_EQ(probe.readAllStandardOutput(),
        "inserted " + QFile::encodeName(target) + "\nremoved " + QFile::encodeName(target) + "\n");
}
} // namespace
