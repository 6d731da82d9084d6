#pragma once

#include "folders/ItemIdList.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

class TFolderTree;

// What a node of the folder tree stands for (TFolderNode::Kind).
inline constexpr std::uint8_t nkFolder = 0; // a folder added by enumeration
inline constexpr std::uint8_t nkNetwork = 1; // the network, a child of the root
inline constexpr std::uint8_t nkRecycleBin = 2; // the recycle bin, a child of the root
inline constexpr std::uint8_t nkComputer = 3; // the computer holding the drives, a child of the root
inline constexpr std::uint8_t nkDesktop = 4; // the root
inline constexpr std::uint8_t nkNetworkChild = 5; // a direct child of the network node

enum TFolderOption { foNetworkNeighborhood = 0x1, foRecycleBin = 0x2, foVirtualFirst = 0x4 };

// A set of TFolderOption.
class SFolderOption {
public:
    SFolderOption() = default;
    SFolderOption(std::initializer_list<TFolderOption> options)
    {
        for (TFolderOption option : options)
            bits |= option;
    }
    bool Contains(TFolderOption option) const { return bits & option; }
    friend bool operator==(SFolderOption, SFolderOption) = default;

private:
    unsigned bits = 0;
};

enum TDisplayMode { dmAsis, dmUppercase, dmLowercase };

// Called before the session ends; setting CanEndSession to false keeps the
// tree's change notifications.
using TEndSessionQueryEvent = std::function<void(TFolderTree* Sender, bool& CanEndSession)>;

// A special folder as the tree reads it from the shell.
struct TPathInfo {
    bool Found = false; // false when the shell has no such folder
    QString Path; // its file-system path, or empty
    QString Name; // its normal name, where asked for
    int Icon = -1;
    int OpenIcon = -1;
    ItemIdList ItemId;
};

// The three names of an item.
struct TFilePathList {
    QString NormalName;
    QString ParsingName;
    QString InFolderName;
};
