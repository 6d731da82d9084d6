#pragma once

#include "folders/ItemIdList.h"
#include "folders/ShellTypes.h"

#include <QString>
#include <cstdint>
#include <memory>

// An enumeration of a folder's children, one identifier at a time.
class ShellEnumerator {
public:
    virtual ~ShellEnumerator() = default;
    // Starts again at the first child.
    virtual void Reset() = 0;
    // The next child's identifier (one element, the caller's to release);
    // false when no child remains.
    virtual bool Next(ItemIdList& child) = 0;
};

// A folder of the shell namespace: its children are named by one-element
// identifiers relative to it. Shared by the nodes that hold it.
class ShellFolder {
public:
    virtual ~ShellFolder() = default;

    enum class EnumResult {
        Started,
        NotReady, // cannot be read now (no medium, gone...): worth another try
        AccessDenied, // the user may not read it: another try gives the same
    };
    // Starts an enumeration of the children that flags ask for
    // (SHCONTF_FOLDERS, SHCONTF_INCLUDEHIDDEN). Reads the folder's level
    // once; the enumerator hands the children out.
    virtual EnumResult EnumObjects(std::uint32_t flags, std::unique_ptr<ShellEnumerator>& enumerator) = 0;

    // The attributes of a child among those asked for in attributes (at
    // least those; SFGAO_FOLDER comes with a folder); false when they cannot
    // be read.
    virtual bool GetAttributesOf(const ItemIdList& child, std::uint32_t& attributes) = 0;

    // The folder object of a child; none when it cannot be bound.
    virtual std::shared_ptr<ShellFolder> BindToObject(const ItemIdList& child) = 0;

    // The child's name in the form flags ask for (SHGDN_NORMAL,
    // SHGDN_INFOLDER, SHGDN_FORPARSING); false, with a STRRET_WSTR without
    // text, when it has none.
    virtual bool GetDisplayNameOf(const ItemIdList& child, std::uint32_t flags, STRRET& name) = 0;

    // The identifier, relative to this folder, of the item that a parsing
    // name names (for the computer: a mount point); false when none.
    virtual bool ParseDisplayName(const QString& displayName, ItemIdList& child) = 0;
};
