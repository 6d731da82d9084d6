// folders_mount_probe FOLDER: in a mount namespace of its own, registers for
// the Linux namespace's media notifications, mounts a small tmpfs on FOLDER
// and unmounts it, and prints each notification as "inserted PATH" or
// "removed PATH". Exits 0 when both came. Needs root (CAP_SYS_ADMIN).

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
        std::fprintf(stderr, "usage: folders_mount_probe FOLDER\n");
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
    LinuxShellPlaces places;
    places.desktopFolder = "/";
    LinuxShellNamespace shell(places);
    Printer printer;
    if (shell.ChangeNotifyRegister(&printer, 3, SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED, Message, {}) == 0) {
        std::fprintf(stderr, "registration refused\n");
        return 5;
    }
    if (::mount("torvelle-probe", argv[1], "tmpfs", 0, "size=64k") != 0) {
        std::perror("mount tmpfs");
        return 6;
    }
    if (!WaitFor(printer, 1)) {
        std::fprintf(stderr, "no notification for the mount\n");
        return 7;
    }
    if (::umount(argv[1]) != 0) {
        std::perror("umount");
        return 8;
    }
    if (!WaitFor(printer, 2)) {
        std::fprintf(stderr, "no notification for the unmount\n");
        return 9;
    }
    return 0;
}
