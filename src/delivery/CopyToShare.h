#pragma once

#include <string>
#include <vector>

// Copies baseFolder + name to shareFolder + name for each name, in order, replacing
// a file of that name. shareFolder is the network folder setting as it stands; a "/"
// is added when it has none, and a relative folder is taken inside baseFolder.
//
// Returns false, copying nothing, when shareFolder is empty (the current directory is
// then not touched) or when it cannot be made the current directory. Otherwise copies
// and returns true. Each copy is written under a temporary name in the folder and
// renamed over the target, so a reader of the folder never sees half a picture.
//
// On every path that changed it, baseFolder is made the current directory again before
// returning; when that fails, throws Exception with the input/output error text. A copy
// that fails throws Exception with both paths and the system's description (the
// remaining names are not copied).
bool CopyToShare(
    const std::vector<std::string>& names, const std::string& shareFolder, const std::string& baseFolder);
