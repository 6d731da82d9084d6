/*
 * Calls the maker at the given index anew for each opening; other indexes give null.
 */
#include "ScriptedDriverList.h"

std::unique_ptr<CaptureDriver> ScriptedDriverList::Open(int index, std::string& error)
{
    if (index < 0 || static_cast<std::size_t>(index) >= makers.size()) {
        error = "no such driver";
        return nullptr;
    }
    return makers[static_cast<std::size_t>(index)]();
}
