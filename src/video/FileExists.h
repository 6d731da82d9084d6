#pragma once

#include <string>

// True when path names something other than a folder (following links): the
// test for a numbered picture and for an AVI file about to be replaced.
bool FileExists(const std::string& path);
