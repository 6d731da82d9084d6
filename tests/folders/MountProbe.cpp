// folders_mount_probe HOME: in a mount namespace of its own, registers for
// the Linux namespace's media notifications with HOME as the home folder,
// mounts a small tmpfs on HOME/.cache (a place the computer does not show)
// and one on HOME/mnt (one it shows), unmounts the second, and prints each
// notification as "inserted PATH" or "removed PATH". Exits 0 when the shown
// place's two came. Needs root (CAP_SYS_ADMIN).

#include "folders/LinuxShellNamespace.h"
#include "folders/ShellChangeEvent.h"
#include "folders/ShellTypes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>

namespace {
constexpr int Message = 0x402;

class Printer : public QObject {
public:
    int received = 0;
    bool event(QEvent* event) override
    {
        if (event->type() != ShellChangeEvent::TypeOf(Message))
            return QObject::event(event);
        auto& change = static_cast<ShellChangeEvent&>(*event);
        const QByteArray path = change.First().Last().name;
        std::printf(
            "%s %s\n", change.Event() == SHCNE_MEDIAINSERTED ? "inserted" : "removed", path.constData());
        std::fflush(stdout);
        ++received;
        return true;
    }
};

bool WaitFor(Printer& printer, int count)
{
    QDeadlineTimer limit(20000);
    while (printer.received < count && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return printer.received >= count;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: folders_mount_probe HOME\n");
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
    QCoreApplication application(argc, argv);
    const QByteArray hidden = QByteArray(argv[1]) + "/.cache";
    const QByteArray shown = QByteArray(argv[1]) + "/mnt";
    LinuxShellPlaces places;
    places.desktopFolder = "/";
    places.homeFolder = argv[1];
    places.systemTablePath = "/nonexistent/fstab";
    LinuxShellNamespace shell(places);
    Printer printer;
    if (shell.ChangeNotifyRegister(&printer, 3, SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED, Message, {}) == 0) {
        std::fprintf(stderr, "registration refused\n");
        return 5;
    }
    // Were the hidden mount reported, its notice would come first.
    if (::mount("torvelle-probe", hidden.constData(), "tmpfs", 0, "size=64k") != 0
        || ::mount("torvelle-probe", shown.constData(), "tmpfs", 0, "size=64k") != 0) {
        std::perror("mount tmpfs");
        return 6;
    }
    if (!WaitFor(printer, 1)) {
        std::fprintf(stderr, "no notification for the mount\n");
        return 7;
    }
    if (::umount(shown.constData()) != 0) {
        std::perror("umount");
        return 8;
    }
    if (!WaitFor(printer, 2)) {
        std::fprintf(stderr, "no notification for the unmount\n");
        return 9;
    }
    return 0;
}
