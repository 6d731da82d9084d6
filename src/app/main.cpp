#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "app/Headless.h"
#include "app/HelpAndVersion.h"

#include <optional>

// The program everyone starts: it answers --help and --version, refuses an
// argument it does not take and the windows without a display, runs a capture
// headless, and hands every other command line (the windows, the video
// compilation) to the desktop program.
int main(int argc, char* argv[])
{
    if (const std::optional<int> status = AnswerHelpOrVersion(argc, argv))
        return *status;
    if (const std::optional<int> status = RefuseUnknownArgument(argc, argv))
        return *status;
    if (HeadlessRequested(argc, argv))
        return RunHeadless(
            argc, argv, QStringLiteral(TORVELLE_DATA_FROM_PROGRAM), TORVELLE_DESKTOP_FROM_PROGRAM);
    if (!CompileVideoRequested(argc, argv)) {
        if (const std::optional<int> status = RefuseWindowsWithoutDisplay())
            return *status;
    }
    return RunDesktopProgram(argc, argv, TORVELLE_DESKTOP_FROM_PROGRAM);
}
