#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    // Whether the folder is also the process's current directory while it
    // lives: the program writes its pictures into its current directory. The
    // previous current directory comes back when the folder goes.
    enum class CurrentDirectory { Unchanged, ThisFolder };

    // Throws std::runtime_error when the folder cannot be made (or entered).
    explicit ScratchFolder(CurrentDirectory current = CurrentDirectory::Unchanged);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder itself, its links resolved (as the current directory reads).
    const std::filesystem::path& Path() const { return folder; }
    // The folder as the program names folders: ending with "/".
    std::string Folder() const;
    // The path of `name` in the folder.
    std::string File(std::string_view name) const;

private:
    std::filesystem::path folder;
    std::filesystem::path previousCurrent; // empty when the current directory is left alone
};
