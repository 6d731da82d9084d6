/*
 * Builds new content in a temporary file and puts it in place with a single rename. The steps run
 * in a fixed order: create, set the mode, write, sync, close, rename. The first error is kept and
 * skips the later steps except the close, and then the temporary file is removed. Copying is the
 * same path with a callback that pumps the source into the descriptor.
 */
#include "platform/ReplaceFile.h"

#include "platform/FileIo.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t CopyChunkBytes = 256 * 1024;

// Opens a new file beside path, under a hidden name no one else uses.
UniqueFd CreateTemporaryBeside(const std::string& path, std::string& temporaryPath)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static unsigned counter = 0;
    for (;;) {
        // For "a/b.txt" and process 12 the first name is "a/.b.txt.torvelle-12-0.tmp". Staying in
        // the target's folder matters because rename cannot cross file systems.
        temporaryPath = folder + "." + name + ".torvelle-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter++) + ".tmp";
        UniqueFd file(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // O_EXCL refuses a name already present, and the next counter value is tried; another
        // error goes back as an invalid descriptor with errno telling why.
        if (file.valid() || errno != EEXIST)
            return file;
    }
}
} // namespace

ReplaceOutcome ReplaceFile(const std::string& path, const std::function<int(int fd)>& write, ReplaceOptions options)
{
    std::string temporaryPath;
    UniqueFd file = CreateTemporaryBeside(path, temporaryPath);
    if (!file.valid())
        return { errno, true };

    int error = 0;
    if (options.keepMode) {
        struct stat existing { };
        // A target that cannot be examined, such as one that does not exist yet, is no error: the
        // new file keeps its creation mode. The mask drops the file type bits.
        if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
            error = errno;
    }
    if (error == 0)
        error = write(file.get());
    if (error == 0 && options.sync && ::fsync(file.get()) != 0)
        error = errno;
    // A network share may report a failed write only when the file is closed.
    if (::close(file.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporaryPath.c_str());
    return { error, false };
}

int CopyFileReplacing(const std::string& source, const std::string& target)
{
    // Opened before the replacement starts, so an unreadable source creates no temporary file.
    const UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return errno;
    return ReplaceFile(target, [&input](int output) {
        std::vector<char> buffer(CopyChunkBytes);
        for (;;) {
            const ssize_t length = ::read(input.get(), buffer.data(), buffer.size());
            if (length == 0)
                return 0;
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (!WriteAll(output, buffer.data(), static_cast<std::size_t>(length)))
                return errno;
        }
    }).error;
}

std::string CopyFailedText(const std::string& source, const std::string& target, int errnum)
{
    return "Cannot copy file \"" + source + "\" to \"" + target + "\". " + SystemDescription(errnum);
}
