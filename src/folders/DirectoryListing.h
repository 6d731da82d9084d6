#pragma once

#include <QByteArray>
#include <vector>

// One level of a folder read from the file system: its subfolders (hidden
// ones included), never its files. The folder is read once; the entry type
// the directory reports decides, and stat is called only where the type is
// unknown or the entry is a symbolic link (which counts when it leads to a
// folder).
namespace DirectoryListing {
struct Subfolder {
    QByteArray name;
    bool isLink = false;
};

enum class Result { Listed, AccessDenied, NotReady };

// Whether a name is a dot name (".config"), which the desktop's listings
// leave out.
inline bool IsDotName(const QByteArray& name)
{
    return name.startsWith('.');
}

// Lists the subfolders of path in the order the directory gives them.
// AccessDenied when the user may not read it, NotReady for any other
// failure (missing, not a folder, no medium, I/O error); errorNumber then
// holds errno.
Result ListSubfolders(const QByteArray& path, std::vector<Subfolder>& subfolders, int& errorNumber);
} // namespace DirectoryListing
