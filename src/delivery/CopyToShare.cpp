/*
 * Enters the share folder to find out whether it can be reached, copies the names one by one, then
 * returns to baseFolder. baseFolder must end with "/", as names are appended to it directly.
 */
#include "delivery/CopyToShare.h"

#include "delivery/DeliveryErrors.h"
#include "platform/Exception.h"
#include "platform/ReplaceFile.h"

#include <unistd.h>

bool CopyToShare(
    const std::vector<std::string>& names, const std::string& shareFolder, const std::string& baseFolder)
{
    if (shareFolder.empty())
        return false;
    std::string folder = shareFolder;
    if (folder.back() != '/')
        folder += '/';
    // The folder is entered before the copies; a relative one must still name the same place.
    if (folder.front() != '/')
        folder = baseFolder + folder;

    const bool reached = ::chdir(folder.c_str()) == 0;
    std::string copyError;
    if (reached) {
        for (const std::string& name : names) {
            const std::string source = baseFolder + name;
            const int error = CopyFileReplacing(source, folder + name);
            if (error != 0) {
                // Held back rather than thrown, so that the current directory is restored first;
                // if that fails, its error is reported instead of this one.
                copyError = CopyFailedText(source, folder + name, error);
                break;
            }
        }
    }

    if (::chdir(baseFolder.c_str()) != 0)
        throw Exception(InputOutputErrorText(errno));
    if (!copyError.empty())
        throw Exception(copyError);
    return reached;
}
