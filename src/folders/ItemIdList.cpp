/*
 * Builds, joins and reads item identifiers held as one flat byte vector. The functions that make a
 * list append the zero terminator last, and the readers lean on it. Count, Elements, At and Last
 * share one walk over the bytes, which checks a size field against the end of the list before
 * using it. Raw bytes come in through FromBytes, which first cuts them back to whole elements.
 */
#include "folders/ItemIdList.h"

#include "platform/Exception.h"

#include <cstring>

namespace {
// The low byte comes first, so 0x2C 0x01 reads as 44 + 256 = 300. The caller must make sure that
// both bytes exist.
std::size_t ReadSize(const std::uint8_t* at)
{
    return std::size_t(at[0]) | std::size_t(at[1]) << 8;
}

void AppendSize(std::vector<std::uint8_t>& bytes, std::size_t size)
{
    bytes.push_back(std::uint8_t(size & 0xFF));
    bytes.push_back(std::uint8_t(size >> 8));
}

// Walks the elements of a terminated list: calls visit(start, size) for each
// well-formed element (at least 2 bytes and inside the list).
template <class Visit> void ForEachElement(const std::vector<std::uint8_t>& bytes, Visit&& visit)
{
    std::size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const std::size_t size = ReadSize(bytes.data() + at);
        // Size 0 is the terminator and size 1 would not cover its own field; stepping by 0 would
        // never end the loop.
        if (size < 2 || at + size > bytes.size())
            return;
        if (!visit(bytes.data() + at, size))
            return;
        at += size;
    }
}

ItemIdList::Element ReadElement(const std::uint8_t* start, std::size_t size)
{
    ItemIdList::Element element;
    if (size > 2)
        element.elementClass = start[2];
    if (size > 3)
        element.flags = start[3];
    if (size > ItemIdList::NameOffset) {
        const char* name = reinterpret_cast<const char*>(start + ItemIdList::NameOffset);
        // The search for the zero stops at the element's end, so a name that lacks it cannot run
        // into the next element.
        const std::size_t room = size - ItemIdList::NameOffset;
        element.name = QByteArray(name, qsizetype(strnlen(name, room)));
    }
    return element;
}
} // namespace

ItemIdList::ItemIdList()
    : bytes { 0, 0 }
{
}

ItemIdList ItemIdList::OneElement(ElementClass elementClass, std::uint8_t flags, const QByteArray& name)
{
    // The terminator is not counted: for the name "abc" the element takes 4 + 3 + 1 = 8 bytes and
    // the whole list 10.
    const std::size_t size = NameOffset + std::size_t(name.size()) + 1;
    if (size > 0xFFFF)
        throw Exception("Item name too long for an item identifier");
    ItemIdList list;
    list.bytes.clear();
    list.bytes.reserve(size + 2);
    AppendSize(list.bytes, size);
    list.bytes.push_back(elementClass);
    list.bytes.push_back(flags);
    list.bytes.insert(list.bytes.end(), name.begin(), name.end());
    list.bytes.push_back(0);
    AppendSize(list.bytes, 0);
    return list;
}

ItemIdList ItemIdList::Combine(const std::uint8_t* parent, std::size_t parentSize, const ItemIdList& child)
{
    // An empty child gives 0 here and adds nothing. parentSize must leave out the parent's
    // terminator, or a walk would stop there and miss the child.
    const std::size_t first = child.FirstElementSize();
    ItemIdList list;
    list.bytes.clear();
    list.bytes.reserve(parentSize + first + 2);
    if (parentSize > 0)
        list.bytes.insert(list.bytes.end(), parent, parent + parentSize);
    list.bytes.insert(list.bytes.end(), child.bytes.begin(), child.bytes.begin() + std::ptrdiff_t(first));
    AppendSize(list.bytes, 0);
    return list;
}

ItemIdList ItemIdList::FromBytes(const std::uint8_t* bytes, std::size_t size)
{
    ItemIdList list;
    list.bytes.clear();
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t elementSize = ReadSize(bytes + at);
        if (elementSize < 2 || at + elementSize > size)
            break;
        at += elementSize;
    }
    // A cut-off tail is dropped here, and a fresh terminator replaces whatever followed the last
    // whole element.
    list.bytes.assign(bytes, bytes + at);
    AppendSize(list.bytes, 0);
    return list;
}

std::size_t ItemIdList::FirstElementSize() const
{
    const std::size_t size = ReadSize(bytes.data());
    // The element counts only when two more bytes follow it for the terminator.
    return size + 2 <= bytes.size() ? size : 0;
}

std::size_t ItemIdList::Count() const
{
    std::size_t count = 0;
    ForEachElement(bytes, [&](const std::uint8_t*, std::size_t) { return ++count, true; });
    return count;
}

std::vector<ItemIdList::Element> ItemIdList::Elements() const
{
    std::vector<Element> elements;
    ForEachElement(bytes, [&](const std::uint8_t* start, std::size_t size) {
        elements.push_back(ReadElement(start, size));
        return true;
    });
    return elements;
}

ItemIdList::Element ItemIdList::At(std::size_t index) const
{
    Element found;
    std::size_t seen = 0;
    ForEachElement(bytes, [&](const std::uint8_t* start, std::size_t size) {
        if (seen++ != index)
            return true;
        found = ReadElement(start, size);
        return false;
    });
    return found;
}

ItemIdList::Element ItemIdList::Last() const
{
    Element last;
    ForEachElement(bytes, [&](const std::uint8_t* start, std::size_t size) {
        last = ReadElement(start, size);
        return true;
    });
    return last;
}

void ItemIdList::Clear()
{
    // Assigning alone would keep the old capacity, hence the request to shrink.
    bytes.assign({ 0, 0 });
    bytes.shrink_to_fit();
}
