/*
 * Locates the program's parts from the folder of the running executable, not from the current
 * directory, and replaces the process with the desktop program. Both lookups try that folder first
 * and fall back to a relative path from it. The display check is separate and only reads the
 * environment.
 */
#include "app/DesktopProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const char* const DesktopProgramName = "torvelle-desktop";

// This program's own folder, from the kernel's link to its file.
std::string OwnFolder()
{
    std::vector<char> path(4096);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    const std::string own(path.data(), static_cast<std::size_t>(length));
    // Keeps the slash, so names can be appended directly: "/usr/bin/torvelle" gives "/usr/bin/".
    return own.substr(0, own.rfind('/') + 1);
}

bool Executable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// Qt takes an empty variable for an absent one.
bool Given(const char* variable)
{
    const char* const value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}
} // namespace

std::string ProgramPartPath(const char* name, const char* partsFromProgram)
{
    const std::string folder = OwnFolder();
    const std::string beside = folder + name;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    // This fallback is returned unchecked; the caller may get a path where no file exists.
    return folder + partsFromProgram + "/" + name;
}

int RunDesktopProgram(int argc, char* argv[], const char* desktopFromProgram)
{
    const std::string folder = OwnFolder();
    std::string program = folder + DesktopProgramName;
    if (!Executable(program))
        program = folder + desktopFromProgram + "/" + DesktopProgramName;
    std::vector<char*> arguments(argv, argv + argc);
    // execv finds the end of the arguments by this null pointer.
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    // Reached only when execv fails, since a successful call doesn't return.
    std::fprintf(stderr, "torvelle: impossible de lancer %s : %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

std::optional<int> RefuseWindowsWithoutDisplay()
{
    if (Given("DISPLAY") || Given("WAYLAND_DISPLAY") || Given("QT_QPA_PLATFORM"))
        return std::nullopt;
    std::fputs(
        "torvelle: aucun affichage graphique pour ouvrir les fenêtres (ni DISPLAY ni WAYLAND_DISPLAY)\n"
        "Sans affichage : torvelle --headless pour la capture, torvelle --compile-video=DOSSIER pour la "
        "vidéo\n",
        stderr);
    return 2;
}
