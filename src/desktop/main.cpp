#include "app/CameraChoice.h"
#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "app/HelpAndVersion.h"
#include "app/OwnFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/DriverChoice.h"
#include "capture/NetworkStream.h"
#include "controls/DialogLook.h"
#include "desktop/CompileVideo.h"
#include "settings/PasswordProtection.h"
#include "windows/Application.h"
#include "windows/CameraDialog.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <cstdio>
#include <optional>

// The program with windows: the six windows over the camera that --camera
// chooses, or the video compilation from the command line. `torvelle` starts
// it for every command line that is not headless.
int main(int argc, char* argv[])
{
    if (const std::optional<int> status = AnswerHelpOrVersion(argc, argv))
        return *status;
    // Compiling a video from the command line needs no window, display or camera.
    if (CompileVideoRequested(argc, argv))
        return RunCompileVideo(argc, argv);
    QApplication app(argc, argv);
    app.setApplicationName(DialogLook::Title());
    // The desktop shows the menu entry's name and icon for our windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("torvelle"));
    // The working folder is the current directory when the windows are made.
    if (HasOption(argc, argv, "--own-folder")
        && !EnterOwnFolder(QStringLiteral(TORVELLE_DATA_FROM_PROGRAM),
            [](const QString& text) { Application::ShowMessage(text); }))
        return 1;

    // The network camera of torvelle.ini's [CAMERA] is connected with the
    // windows, before the settings' load fills the dialogs.
    const QString folder = CurrentFolder();
    std::string refusal;
    const std::string networkModule = ProgramPartPath(NetworkModuleName, ".");
    SetNetworkCameraModule(QString::fromStdString(networkModule));
    const std::shared_ptr<DriverList> drivers = ChosenCamera(argc, argv,
        ReadStoredSettings(folder + QStringLiteral("torvelle.ini"), folder, PasswordProtection()),
        networkModule, refusal);
    if (!drivers) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 2;
    }
    // Every capture window of the program runs over the drivers chosen here.
    InstallCaptureDrivers(drivers);

    // The six windows, created in this order; only the main window is shown.
    ProgramWindows windows;
    Form1->show();
    return app.exec();
}
