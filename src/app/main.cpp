#include "app/CompileVideo.h"
#include "app/Headless.h"
#include "app/HelpAndVersion.h"
#include "app/OwnFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/DriverChoice.h"
#include "controls/DialogLook.h"
#include "windows/Application.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <optional>

namespace {
// The text after `prefix` ("--camera=") on the command line; empty without
// the option. The last one given counts.
std::string OptionValue(const QStringList& arguments, const QString& prefix)
{
    std::string option;
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            option = QFile::encodeName(argument.mid(prefix.size())).toStdString();
    }
    return option;
}
} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = AnswerHelpOrVersion(argc, argv))
        return *status;
    // Compiling a video from the command line needs no window, display or camera.
    if (CompileVideoRequested(argc, argv))
        return RunCompileVideo(argc, argv);
    // Without windows the platform must be chosen before the application exists.
    const bool headless = HeadlessRequested(argc, argv);
    if (headless)
        PrepareHeadless();
    QApplication app(argc, argv);
    app.setApplicationName(DialogLook::Title());
    // The desktop shows the menu entry's name and icon for our windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("torvelle"));
    // The working folder is the current directory when the windows are made.
    if (OwnFolderRequested(argc, argv) && !EnterOwnFolder())
        return 1;

    const std::string cameraOption = OptionValue(app.arguments(), QStringLiteral("--camera="));
    const std::string unplugFile = OptionValue(app.arguments(), QStringLiteral("--test-camera-unplug="));
    const std::shared_ptr<DriverList> drivers = DriversForCameraOption(cameraOption, unplugFile);
    if (!drivers) {
        std::fprintf(stderr, "torvelle: --camera=%s : test ou /dev/videoN attendu\n", cameraOption.c_str());
        return 2;
    }
    // Every capture window of the program runs over the drivers chosen here.
    InstallCaptureDrivers(drivers);

    // The six windows, created in this order; only the main window is shown,
    // unless the program runs headless: then it starts a capture run at once.
    ProgramWindows windows;
    if (headless)
        return RunHeadless();
    Form1->show();
    return app.exec();
}
