#pragma once

#include "folders/ItemIdList.h"
#include "folders/ShellFolder.h"

#include <QString>
#include <cstdint>
#include <memory>

// What the folder tree keeps for each node, created with the node and
// released with it.
struct TFolderNode {
    QString Path; // see the node kinds (FolderTreeTypes.h); exact text (PathText.h)
    QString DisplayName; // the caption before DisplayMode maps it
    std::shared_ptr<ShellFolder> Folder; // this item's own folder object; none when it cannot be bound
    std::uint8_t Kind = 0;
    std::uint16_t IdSize = 0; // bytes of ItemId without its terminator
    ItemIdList ItemId; // absolute identifier: the parent's, then this item's own element
};
