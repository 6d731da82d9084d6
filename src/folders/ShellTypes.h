#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The shell's numbers and records under their SDK names, as our shell
// namespaces (ShellNamespace.h) answer them. Only the values the folder tree
// asks for exist here.

// Special folders.
inline constexpr int CSIDL_DESKTOP = 0x00;
inline constexpr int CSIDL_BITBUCKET = 0x0A;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
inline constexpr int CSIDL_DRIVES = 0x11;
inline constexpr int CSIDL_NETWORK = 0x12;

// Item attributes.
inline constexpr std::uint32_t SFGAO_LINK = 0x00010000;
inline constexpr std::uint32_t SFGAO_SHARE = 0x00020000;
inline constexpr std::uint32_t SFGAO_FOLDER = 0x20000000;
inline constexpr std::uint32_t SFGAO_FILESYSTEM = 0x40000000;
inline constexpr std::uint32_t SFGAO_HASSUBFOLDER = 0x80000000;

// What an enumeration lists.
inline constexpr std::uint32_t SHCONTF_FOLDERS = 0x20;
inline constexpr std::uint32_t SHCONTF_INCLUDEHIDDEN = 0x80;

// Forms of a display name.
inline constexpr std::uint32_t SHGDN_NORMAL = 0x0000;
inline constexpr std::uint32_t SHGDN_INFOLDER = 0x0001;
inline constexpr std::uint32_t SHGDN_FORPARSING = 0x8000;

// Change-notification events and sources.
inline constexpr std::uint32_t SHCNE_MKDIR = 0x00000008;
inline constexpr std::uint32_t SHCNE_RMDIR = 0x00000010;
inline constexpr std::uint32_t SHCNE_MEDIAINSERTED = 0x00000020;
inline constexpr std::uint32_t SHCNE_MEDIAREMOVED = 0x00000040;
inline constexpr std::uint32_t SHCNE_RENAMEFOLDER = 0x00020000;
inline constexpr std::uint32_t SHCNE_INTERRUPT = 0x80000000;
inline constexpr int SHCNRF_InterruptLevel = 0x0001;
inline constexpr int SHCNRF_ShellLevel = 0x0002;

// The message number a change notification is posted with: the window
// system's first message for programs (WM_USER, 0x0400) + 2.
inline constexpr int ShellNotifyMessage = 0x0400 + 2;

// The three forms a display name comes back in.
inline constexpr unsigned STRRET_WSTR = 0;
inline constexpr unsigned STRRET_OFFSET = 1;
inline constexpr unsigned STRRET_CSTR = 2;
inline constexpr int STRRET_CSTR_BYTES = 260;

// A display name as a folder hands it back: a text of its own (STRRET_WSTR;
// no text when the folder could not name the item), the byte offset of a
// zero-terminated text inside the item's identifier (STRRET_OFFSET), or a
// zero-terminated text of at most 259 bytes held here (STRRET_CSTR). Bytes
// are the file system's own (UTF-8 on a normal system, any bytes at worst).
struct STRRET {
    unsigned uType = STRRET_WSTR;
    std::optional<QString> pOleStr;
    unsigned uOffset = 0;
    char cStr[STRRET_CSTR_BYTES] = {};
};
