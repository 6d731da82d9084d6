#include "app/Headless.h"

#include "app/CameraChoice.h"
#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "app/OwnFolder.h"
#include "app/RuntimeFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDevice.h"
#include "capture/DriverChoice.h"
#include "capture/NetworkCamera.h"
#include "capture/NetworkStream.h"
#include "platform/Exception.h"
#include "run/RunCore.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The capture window of a headless run: the size and preview rate the
// capture component gives its own.
constexpr int CaptureWidth = 9;
constexpr int CaptureHeight = 9;
constexpr int PreviewRateMs = 1000 / 15;

void WriteLine(std::FILE* stream, const QString& line)
{
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stream);
    std::fflush(stream);
}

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

// The run's host without a window: the settings of torvelle.ini as they were
// loaded, the motion window's initial positions, the journal on standard
// output.
class HeadlessHost : public RunHost {
public:
    HeadlessHost(QString folder, CaptureDevice& camera)
        : folder(std::move(folder))
        , camera(camera)
    {
    }

    PhotoSettings photo = InitialPhotoSettings();
    FtpSettings ftp = InitialFtpSettings();

    PhotoSettings PhotoSettingsNow() override { return photo; }
    FtpSettings FtpSettingsNow() override { return ftp; }
    MotionSettings MotionSettingsNow() override { return MotionSettings {}; }
    QString ProgramFolder() override { return folder; }
    CaptureSource* Camera() override { return camera.Source(); }
    bool CameraDetected() override { return camera.Source() != nullptr; }
    void ClearJournal() override { }
    void AppendJournal(const QString& line, JournalLineKind kind) override
    {
        WriteLine(stdout, line);
        if (kind == JournalLineKind::Alert)
            WriteLine(stderr, line);
    }
    void ShowRefusal(const QString& text) override { WriteLine(stderr, text); }
    void ShowError(const QString& text) override { WriteLine(stderr, text); }
    void ShowDifference(int) override { }
    void RunStateChanged(RunState) override { }
    // The journal says each pair sent again; the count is for a window.
    void ShowWaiting(int) override { }

private:
    QString folder;
    CaptureDevice& camera;
};

// Loads torvelle.ini into the host's settings as the main window's activation
// loads it into the dialogs' fields: without the file the initial values stay;
// a file over the size limit is refused, said, and not read.
void LoadSettings(HeadlessHost& host, const StoredSettingsRead& read)
{
    switch (read.outcome) {
    case StoredSettingsRead::Outcome::NoFile:
        return;
    case StoredSettingsRead::Outcome::Refused:
        host.ShowRefusal(read.refusal);
        return;
    case StoredSettingsRead::Outcome::Loaded:
        break;
    }
    host.ftp = read.settings.ftp;
    host.photo = read.settings.photo;
    if (read.settings.passwordUnreadable) {
        host.AppendJournal(QStringLiteral("Le mot de passe FTP enregistré ne peut pas être relu : "
                                          "saisissez-le de nouveau dans Paramètres FTP."),
            JournalLineKind::Information);
    }
    if (read.settings.cameraPasswordUnreadable) {
        host.AppendJournal(
            QStringLiteral("Le mot de passe de la caméra réseau enregistré ne peut pas être relu : "
                           "saisissez-le de nouveau dans Caméra réseau."),
            JournalLineKind::Information);
    }
}
} // namespace

bool HeadlessRequested(int argc, char* argv[])
{
    return HasOption(argc, argv, "--headless");
}

int RunHeadless(int argc, char* argv[], const QString& dataFromProgram, const char* partsFromProgram)
{
    // The stamp's fonts need a Qt Gui application; no window is ever shown.
    // Its runtime folder is made first when the session gives none, so that
    // standard error holds the run's lines alone.
    const RuntimeFolder runtimeFolder;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("TORVELLE"));

    if (HasOption(argc, argv, "--own-folder")
        && !EnterOwnFolder(dataFromProgram, [](const QString& text) { WriteLine(stderr, text); }))
        return 1;
    const QString folder = CurrentFolder();
    const StoredSettingsRead read
        = ReadStoredSettings(folder + QStringLiteral("torvelle.ini"), folder, PasswordProtection());
    std::string refusal;
    const std::shared_ptr<DriverList> drivers
        = ChosenCamera(argc, argv, read, ProgramPartPath(NetworkModuleName, partsFromProgram), refusal);
    if (!drivers) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 2;
    }
    InstallCaptureDrivers(drivers);
    if (!InstallStopSignals()) {
        WriteLine(stderr,
            QStringLiteral("torvelle: impossible d'attendre SIGINT et SIGTERM : %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }

    CaptureDevice camera;
    HeadlessHost host(folder, camera);
    try {
        camera.Open(0, CaptureWidth, CaptureHeight, PreviewRateMs);
    } catch (const Exception& error) {
        host.ShowError(QString::fromUtf8(error.what()));
    }
    LoadSettings(host, read);
    // Without a webcam the opening has said so: the start would only say it
    // a second time.
    if (camera.Source() == nullptr)
        return 2;

    RunCore run(host);
    run.CameraConnected();

    QSocketNotifier stopSignals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, [&] {
        char bytes[16];
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], bytes, sizeof bytes);
        stopSignals.setEnabled(false);
        if (run.Going())
            run.Stop();
        camera.Close();
        run.Close();
        QCoreApplication::exit(0);
    });

    if (run.Start() != RunCore::StartOutcome::Started)
        return 2;
    return QCoreApplication::exec();
}
