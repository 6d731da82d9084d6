#include "app/Headless.h"

#include "controls/Camera.h"
#include "windows/Application.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"
#include "windows/RunState.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The signal handler only writes a byte here; the message loop reads it.
int signalPipe[2] = { -1, -1 };

extern "C" void NoteStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool InstallStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void StopAndClose()
{
    if (CaptureRunGoing(*Form1))
        Application::Guard([] { Form1->lancerClick(); });
    Application::Guard([] { Form1->FormClose(); });
    QCoreApplication::exit(0);
}
} // namespace

bool HeadlessRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

void PrepareHeadless()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::setPresentation(Application::Presentation::Headless);
}

int RunHeadless()
{
    if (!InstallStopSignals()) {
        Application::ShowMessage(QStringLiteral("torvelle: impossible d'attendre SIGINT et SIGTERM : %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QSocketNotifier stopSignals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, [&stopSignals] {
        char bytes[16];
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], bytes, sizeof bytes);
        stopSignals.setEnabled(false);
        StopAndClose();
    });

    Application::Guard([] { Form1->FormActivate(); });
    // Without a webcam the activation has said so: the start button would only
    // say it a second time.
    if (!WebcamDetected)
        return 2;
    Application::Guard([] { Form1->lancerClick(); });
    if (!CaptureRunGoing(*Form1))
        return 2;
    return QCoreApplication::exec();
}
