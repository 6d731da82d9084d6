/*
 * Copies a file by way of a temporary one in the target's folder. The source is opened first, so a
 * missing source creates nothing; then the bytes are copied, the output closed and the temporary
 * renamed. The first error met is kept, skips the rename and leads to the removal of the temporary
 * file.
 */
#include "delivery/CopyFileReplacing.h"

#include "delivery/DeliveryErrors.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t CopyChunkBytes = 256 * 1024;

// Opens a new file next to target, under a hidden name no one else uses.
UniqueFd CreateTemporaryBeside(const std::string& folder, const std::string& name, std::string& temporaryPath)
{
    static unsigned counter = 0;
    for (;;) {
        // Sitting in the target's own folder lets the final rename replace the name in one step,
        // which it could not do across file systems. The counter moves on at each try, so a name
        // already taken is not tried again.
        temporaryPath = folder + "." + name + ".torvelle-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter++) + ".tmp";
        // O_EXCL makes an existing file fail with EEXIST instead of being opened and overwritten.
        UniqueFd file(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.valid() || errno != EEXIST)
            return file;
    }
}
} // namespace

int CopyFileReplacing(const std::string& source, const std::string& folder, const std::string& name)
{
    UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return errno;

    std::string temporaryPath;
    UniqueFd output = CreateTemporaryBeside(folder, name, temporaryPath);
    if (!output.valid())
        return errno;

    int error = 0;
    std::vector<char> buffer(CopyChunkBytes);
    for (;;) {
        const ssize_t length = ::read(input.get(), buffer.data(), buffer.size());
        if (length == 0)
            break;
        if (length < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by reading
            // again.
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (!WriteAll(output.get(), buffer.data(), static_cast<std::size_t>(length))) {
            error = errno;
            break;
        }
    }
    // A network share may report a failed write only when the file is closed.
    if (::close(output.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporaryPath.c_str(), (folder + name).c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporaryPath.c_str());
    return error;
}

std::string CopyFailedText(const std::string& source, const std::string& target, int errnum)
{
    return "Cannot copy file \"" + source + "\" to \"" + target + "\". " + SystemDescription(errnum);
}
