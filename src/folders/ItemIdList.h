#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

// An item identifier in the shell's ITEMIDLIST byte form: a sequence of
// elements, each starting with its 16-bit byte size (counting the size field
// itself, little-endian), ended by a 16-bit zero. The empty list (only the
// terminator) names the desktop. An absolute identifier starts at the
// desktop; a child identifier handed out by a folder holds one element.
//
// Each element our namespaces make carries, after its size, one byte telling
// what the item is (ItemIdList::ElementClass), one byte of flags, and a
// zero-terminated name, so that a display name can be handed back as an
// offset into the identifier.
class ItemIdList {
public:
    // Byte offset of the name inside an element (after size, class, flags).
    static constexpr std::size_t NameOffset = 4;

    enum ElementClass : std::uint8_t {
        ComputerElement = 'C',
        NetworkElement = 'N',
        RecycleBinElement = 'T',
        FolderElement = 'F', // a folder by its name inside its parent
        MountElement = 'M', // a mounted file system by its mount point
        PathElement = 'P', // any file-system item by its absolute path
    };
    // Flags of an element.
    static constexpr std::uint8_t LinkFlag = 0x01; // a symbolic link to a folder
    static constexpr std::uint8_t RemovableFlag = 0x02; // a mount of removable media
    static constexpr std::uint8_t NetworkFlag = 0x04; // a network mount

    // The empty list: the desktop.
    ItemIdList();
    // A list of one element. Throws Exception when the name makes the
    // element longer than 65535 bytes.
    static ItemIdList OneElement(ElementClass elementClass, std::uint8_t flags, const QByteArray& name);
    // The first size bytes of parent (its elements) followed by the first
    // element of child and the terminator.
    static ItemIdList Combine(const std::uint8_t* parent, std::size_t parentSize, const ItemIdList& child);
    // A list read from raw bytes in the ITEMIDLIST form; stops at the first
    // zero size or at the end of the bytes, whichever comes first.
    static ItemIdList FromBytes(const std::uint8_t* bytes, std::size_t size);

    // Size in bytes without the terminator (the control's IdSize).
    std::size_t Size() const { return bytes.size() - 2; }
    bool IsDesktop() const { return Size() == 0; }
    // The bytes including the terminator.
    const std::uint8_t* Data() const { return bytes.data(); }
    // The 16-bit size field of the first element (0 for the desktop).
    std::size_t FirstElementSize() const;
    // Number of elements.
    std::size_t Count() const;

    // One element, read in place.
    struct Element {
        std::uint8_t elementClass = 0;
        std::uint8_t flags = 0;
        QByteArray name; // the name bytes, without the terminating zero
    };
    // The elements in order; a malformed element ends the list.
    std::vector<Element> Elements() const;
    // The element at index, read in place; an element class of 0 when there
    // is none.
    Element At(std::size_t index) const;
    Element Last() const;

    // Frees the bytes; the list becomes the empty list.
    void Clear();

    friend bool operator==(const ItemIdList&, const ItemIdList&) = default;

private:
    std::vector<std::uint8_t> bytes;
};
