/*
 * Lists the direct subfolders of a folder, including symbolic links that lead to folders, in the
 * order the system returns them. The entry type from readdir decides where it can; fstatat,
 * relative to the open folder, settles links and unknown types.
 */
#include "folders/DirectoryListing.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool IsFolderAt(int folderFd, const char* name, int flags)
{
    struct stat status;
    return ::fstatat(folderFd, name, &status, flags) == 0 && S_ISDIR(status.st_mode);
}
} // namespace

namespace DirectoryListing {
Result ListSubfolders(const QByteArray& path, std::vector<Subfolder>& subfolders, int& errorNumber)
{
    subfolders.clear();
    errorNumber = 0;
    UniqueFd folderFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        errorNumber = errno;
        return errorNumber == EACCES || errorNumber == EPERM ? Result::AccessDenied : Result::NotReady;
    }
    // fdopendir takes the descriptor over; closedir closes it.
    UniqueDir folder(::fdopendir(folderFd.get()));
    // On failure folderFd still owns the descriptor and closes it; only after success is it
    // released to the stream.
    if (!folder) {
        errorNumber = errno;
        return Result::NotReady;
    }
    const int fd = folderFd.release();
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is reset on each turn because fstatat may have set it.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) {
                errorNumber = errno;
                subfolders.clear();
                return errorNumber == EACCES ? Result::AccessDenied : Result::NotReady;
            }
            break;
        }
        const char* name = entry->d_name;
        // Skips "." and ".." only; a hidden folder such as ".config" is listed.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        switch (entry->d_type) {
        case DT_DIR:
            subfolders.push_back({ QByteArray(name), false });
            break;
        case DT_LNK:
            // Flags of 0 follow the link, so a broken link or one to a file is left out.
            if (IsFolderAt(fd, name, 0))
                subfolders.push_back({ QByteArray(name), true });
            break;
        case DT_UNKNOWN: {
            struct stat status;
            // An entry that cannot be examined, perhaps deleted meanwhile, is skipped without
            // failing the listing.
            if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                break;
            if (S_ISDIR(status.st_mode))
                subfolders.push_back({ QByteArray(name), false });
            else if (S_ISLNK(status.st_mode) && IsFolderAt(fd, name, 0))
                subfolders.push_back({ QByteArray(name), true });
            break;
        }
        default:
            break;
        }
    }
    return Result::Listed;
}
} // namespace DirectoryListing
