/*
 * Gives the process an XDG_RUNTIME_DIR for its lifetime: a usable one is kept, otherwise the
 * constructor makes a folder and names it there, and the destructor removes only what `made`
 * records.
 */
#include "app/RuntimeFolder.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

bool RuntimeFolder::Usable(const char* path)
{
    struct stat status { };
    return path != nullptr && path[0] == '/' && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

RuntimeFolder::RuntimeFolder()
{
    if (Usable(std::getenv("XDG_RUNTIME_DIR")))
        return;
    const char* temporary = std::getenv("TMPDIR");
    // An unset or relative TMPDIR gives way to /tmp, as Usable accepts absolute paths only.
    std::string pattern = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    pattern += "/torvelle-runtime-XXXXXX";
    // mkdtemp creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    if (::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1) != 0) {
        ::rmdir(pattern.c_str());
        return;
    }
    // Recorded last: after a failed step the destructor finds nothing to remove.
    made = pattern;
}

RuntimeFolder::~RuntimeFolder()
{
    if (made.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
}
