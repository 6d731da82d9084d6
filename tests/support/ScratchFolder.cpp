#include "ScratchFolder.h"

#include <stdexcept>
#include <stdlib.h>

ScratchFolder::ScratchFolder(CurrentDirectory current)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "torvelle-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    // Resolved once, so that a test comparing with the current directory
    // (which the system gives resolved) sees the same path.
    folder = std::filesystem::canonical(pattern);
    if (current == CurrentDirectory::ThisFolder) {
        previousCurrent = std::filesystem::current_path();
        std::error_code error;
        std::filesystem::current_path(folder, error);
        if (error) {
            std::filesystem::remove_all(folder, error);
            throw std::runtime_error("cannot enter the scratch folder " + folder.string());
        }
    }
}

ScratchFolder::~ScratchFolder()
{
    // Out of the folder before it goes, so that no later test starts in a
    // folder that no longer exists.
    std::error_code ignored;
    if (!previousCurrent.empty())
        std::filesystem::current_path(previousCurrent, ignored);
    std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::Folder() const
{
    return folder.string() + "/";
}

std::string ScratchFolder::File(std::string_view name) const
{
    return (folder / name).string();
}
