// Item identifiers in the ITEMIDLIST byte form.

#include "folders/ItemIdList.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// Size() leaves out the two zero bytes that end the list, so they are added here: the desktop, of
// size 0, gives { 0, 0 }.
std::vector<std::uint8_t> Bytes(const ItemIdList& id)
{
    return { id.Data(), id.Data() + id.Size() + 2 };
}

TEST(ItemIdListTest, TheDesktopIsTheTerminatorAlone)
{
    const ItemIdList desktop;
    EXPECT_TRUE(desktop.IsDesktop());
    EXPECT_EQ(desktop.Size(), 0u);
    EXPECT_EQ(desktop.Count(), 0u);
    EXPECT_EQ(desktop.FirstElementSize(), 0u);
    EXPECT_EQ(Bytes(desktop), std::vector<std::uint8_t>({ 0, 0 }));
}

TEST(ItemIdListTest, AnElementCountsItsSizeFieldAndEndsWithAZeroTerminatedName)
{
    const ItemIdList id = ItemIdList::OneElement(ItemIdList::FolderElement, ItemIdList::LinkFlag, "ab");
    // size 7 = 2 (size) + 1 (class) + 1 (flags) + 2 (name) + 1 (zero)
    EXPECT_EQ(Bytes(id), std::vector<std::uint8_t>({ 7, 0, 'F', 1, 'a', 'b', 0, 0, 0 }));
    EXPECT_EQ(id.Size(), 7u);
    EXPECT_EQ(id.FirstElementSize(), 7u);
    EXPECT_EQ(id.Last().name, "ab");
    EXPECT_EQ(id.Last().flags, ItemIdList::LinkFlag);
}

TEST(ItemIdListTest, CombineTakesTheParentsBytesAndTheChildsFirstElement)
{
    const ItemIdList computer = ItemIdList::OneElement(ItemIdList::ComputerElement, 0, "");
    const ItemIdList drive = ItemIdList::OneElement(ItemIdList::MountElement, 0, "/");
    const ItemIdList absolute = ItemIdList::Combine(computer.Data(), computer.Size(), drive);
    EXPECT_EQ(absolute.Count(), 2u);
    EXPECT_EQ(absolute.Size(), computer.Size() + drive.Size());
    EXPECT_EQ(absolute.At(0).elementClass, ItemIdList::ComputerElement);
    EXPECT_EQ(absolute.At(1).name, "/");
    // Only the child's first element is taken.
    const ItemIdList twoLevels = ItemIdList::Combine(absolute.Data(), absolute.Size(), absolute);
    // absolute has two elements, computer and drive; only its computer element is appended, so the
    // count is 2 + 1 and not 4.
    EXPECT_EQ(twoLevels.Count(), 3u);
    // With no parent bytes and no child element, nothing is left but the terminator, which is the
    // desktop.
    EXPECT_EQ(ItemIdList::Combine(nullptr, 0, ItemIdList()), ItemIdList());
}

TEST(ItemIdListTest, MalformedBytesEndTheList)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t count;
    };
    // Reading stops at the first element that cannot be whole, and those before it stay. In the
    // first case 5 bytes make one element, then a size of 200 is claimed with 3 bytes left. In the
    // second, a size of 1 could not even cover its own two-byte field. A lone byte holds no size
    // field.
    const Case cases[] = {
        { "size past the end", { 5, 0, 'F', 0, 'x', 200, 0, 'F' }, 1 },
        { "size below two", { 5, 0, 'F', 0, 0, 1, 0 }, 1 },
        { "a lone byte", { 9 }, 0 },
        { "nothing", {}, 0 },
    };
    for (const Case& c : cases) {
        const ItemIdList id = ItemIdList::FromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(id.Count(), c.count) << c.what;
        // Whatever was cut off, two zero bytes must follow the kept elements, since readers of the
        // list find its end by them. This holds for empty input as well.
        EXPECT_EQ(id.Data()[id.Size()], 0) << c.what;
        EXPECT_EQ(id.Data()[id.Size() + 1], 0) << c.what;
    }
}

TEST(ItemIdListTest, ClearMakesTheDesktop)
{
    ItemIdList id = ItemIdList::OneElement(ItemIdList::PathElement, 0, "/tmp");
    id.Clear();
    EXPECT_TRUE(id.IsDesktop());
}
} // namespace
