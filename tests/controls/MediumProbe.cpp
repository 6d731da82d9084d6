// controls_medium_probe HOME: in a mount namespace of its own, with HOME as
// the home folder, mounts a small tmpfs on HOME/CLE holding a folder Photos,
// builds the folder tree over the Linux namespace, opens the drive, unmounts
// it, and waits for the tree to follow. Prints what the drive shows before
// and after, one line each: "CAPTION|TOOLTIP|CHILDREN|open" or "...|closed".
// Exits 0 when the tree followed. Needs root (CAP_SYS_ADMIN).

#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {
TTreeNode* DriveAt(const TFolderTree& tree, const QString& mountPoint)
{
    const TTreeNode* computer = tree.FindNodeOfKind(nkComputer);
    for (int i = 0; computer != nullptr && i < computer->childCount(); ++i)
        if (computer->Child(i)->Data.Path == mountPoint)
            return computer->Child(i);
    return nullptr;
}

void Print(const TTreeNode& drive)
{
    QStringList children;
    for (int i = 0; i < drive.childCount(); ++i)
        children << drive.Child(i)->Caption();
    std::printf("%s|%s|%s|%s\n", qPrintable(drive.Caption()), qPrintable(drive.toolTip(0)),
        qPrintable(children.join(',')), drive.isExpanded() ? "open" : "closed");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: controls_medium_probe HOME\n");
        return 2;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        std::perror("unshare(CLONE_NEWNS)");
        return 3;
    }
    // Nothing mounted here reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("mount --make-rprivate /");
        return 4;
    }
    const QByteArray home(argv[1]);
    const QByteArray key = home + "/CLE";
    if (::mount("torvelle-probe", key.constData(), "tmpfs", 0, "size=64k") != 0
        || ::mkdir((key + "/Photos").constData(), 0755) != 0) {
        std::perror("mount tmpfs");
        return 5;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    LinuxShellPlaces places;
    places.desktopFolder = home;
    places.homeFolder = home;
    places.systemTablePath = "/nonexistent/fstab";
    TFolderTree tree(std::make_shared<LinuxShellNamespace>(places), nullptr);
    tree.setActive(true);
    TTreeNode* drive = DriveAt(tree, QString::fromUtf8(key));
    if (drive == nullptr) {
        std::fprintf(stderr, "the computer does not show %s\n", key.constData());
        return 6;
    }
    tree.Expand(drive);
    Print(*drive);
    const QString before = drive->Caption();
    if (::umount(key.constData()) != 0) {
        std::perror("umount");
        return 7;
    }
    QDeadlineTimer limit(20000);
    while (drive->Caption() == before && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Print(*drive);
    return drive->Caption() == before ? 8 : 0;
}
