/*
 * Answers from a single stat call, so any failure of stat reads as absent.
 */
#include "video/FileExists.h"

#include <sys/stat.h>

bool FileExists(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}
