// The Linux namespace in a temporary home: its special folders, what the
// desktop, computer, network and recycle bin list, names in their forms,
// paths of identifiers and icons.

#include "folders/LinuxShellNamespace.h"

#include "FoldersTestSupport.h"
#include "folders/LinuxShellFolder.h"
#include "settings/PathText.h"
#include "folders/ShellIconList.h"
#include "folders/ShellTypes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace {
const QByteArray Fixture = TORVELLE_TESTDATA "/folders/mountinfo";

// Sets environment variables for the life of the object.
class ScopedEnvironment {
public:
    // Only the first call for a name saves the old value, so setting a name twice still restores
    // what was there before the object. A variable that was not set is saved as nullopt, which is
    // not the same as an empty one.
    void Set(const char* name, const QByteArray& value)
    {
        if (saved.count(name) == 0) {
            const char* old = std::getenv(name);
            saved[name] = old != nullptr ? std::optional<QByteArray>(old) : std::nullopt;
        }
        ::setenv(name, value.constData(), 1);
    }
    // Runs also when a failed ASSERT leaves the test early, so the changed variables do not reach
    // the tests that follow.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->constData(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> saved;
};

// Reads a folder to its end in the order of its enumerator. Hidden entries are asked for, so a dot
// folder missing from the result was left out by the namespace and not by these flags.
std::vector<ItemIdList> Children(ShellFolder& folder)
{
    std::unique_ptr<ShellEnumerator> enumerator;
    // An ASSERT cannot be used in a function that returns a value. The test goes on after a
    // failure here, which is why the enumerator is checked for null below.
    EXPECT_EQ(folder.EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, enumerator),
        ShellFolder::EnumResult::Started);
    std::vector<ItemIdList> children;
    if (!enumerator)
        return children;
    enumerator->Reset();
    ItemIdList child;
    while (enumerator->Next(child))
        children.push_back(child);
    return children;
}

// A set makes the comparison independent of the listing order, but it also hides a name listed
// twice.
std::set<QByteArray> Names(const std::vector<ItemIdList>& children)
{
    std::set<QByteArray> names;
    for (const ItemIdList& child : children)
        names.insert(child.Last().name);
    return names;
}

// A name as the tree reads it, whatever form it came in.
QString Name(ShellFolder& folder, const ItemIdList& child, std::uint32_t flags, unsigned* form = nullptr)
{
    // A refused name becomes a text that no expected name equals, so the caller's comparison
    // fails. form is then left as it was, which is why callers start it at 99.
    STRRET name;
    if (!folder.GetDisplayNameOf(child, flags, name))
        return QStringLiteral("<none>");
    if (form != nullptr)
        *form = name.uType;
    // An offset counts from the start of the child's own bytes, where the name ends with a zero:
    // in the element { 7, 0, 'F', 1, 'a', 'b', 0 } the name is at offset 4. The other two forms
    // carry their text in the record. Each is copied into a QString, so the result does not depend
    // on child or name.
    switch (name.uType) {
    case STRRET_OFFSET:
        return QString::fromUtf8(reinterpret_cast<const char*>(child.Data()) + name.uOffset);
    case STRRET_CSTR:
        return QString::fromUtf8(name.cStr);
    default:
        return name.pOleStr.value_or(QStringLiteral("<no text>"));
    }
}

// Builds a small home in a temporary folder: a desktop with a plain folder, a dot folder, a file
// and a link, and a trash with one folder. A test may change places, but has to do so before it
// constructs its LinuxShellNamespace from them.
class LinuxShellNamespaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        base = QFile::encodeName(folder.path());
        for (const char* path :
            { "/desk", "/desk/Documents", "/desk/.config", "/Trash", "/Trash/files", "/Trash/files/vieux" })
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(base + path)));
        WriteFile(base + "/desk/notes.txt", "x");
        // The target is relative, so it is resolved from desk and leads to desk/Documents.
        ASSERT_EQ(::symlink("Documents", (base + "/desk/lien").constData()), 0);
        places.desktopFolder = base + "/desk";
        places.trashFolder = base + "/Trash";
        places.mountInfoPath = Fixture;
        // Neither this folder nor the table below is created, so the labels and the fstab of the
        // machine running the tests do not enter the results.
        places.byLabelFolder = base + "/no-labels";
        places.systemTablePath = base + "/no-fstab";
        // The user of the mount table, not the one running the tests: the tables have places such
        // as /media/anne and /home/anne.
        places.homeFolder = "/home/anne";
        places.userName = "anne";
    }

    QTemporaryDir folder;
    QByteArray base;
    LinuxShellPlaces places;
};

// The steps build on each other: each adds a folder or file that should win over the place found
// before it, so their order cannot be changed.
TEST_F(LinuxShellNamespaceTest, PlacesComeFromTheEnvironment)
{
    const QByteArray home = base + "/home";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(home + "/.config")));
    ScopedEnvironment environment;
    environment.Set("HOME", home);
    // The two XDG variables take precedence over paths derived from HOME. Left alone, they could
    // lead to the real settings and trash of whoever runs the test.
    environment.Set("XDG_CONFIG_HOME", home + "/.config");
    environment.Set("XDG_DATA_HOME", home + "/.local/share");

    // No desktop folder at all: the home folder; no trash.
    LinuxShellPlaces found = LinuxShellPlaces::FromEnvironment();
    EXPECT_EQ(found.desktopFolder, home);
    EXPECT_TRUE(found.trashFolder.isEmpty());
    EXPECT_EQ(found.homeFolder, home);
    EXPECT_EQ(found.systemTablePath, "/etc/fstab");
    // The account's name, as the desktop mounts media under it, whatever $USER says.
    environment.Set("USER", "someone-else");
    // getpwuid answers null for a user without an account entry, as can happen in a container; the
    // test then stops here.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(LinuxShellPlaces::FromEnvironment().userName, QByteArray(account->pw_name));

    // ~/Desktop when the user's folders name none.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(home + "/Desktop")));
    EXPECT_EQ(LinuxShellPlaces::FromEnvironment().desktopFolder, home + "/Desktop");

    // The folder the user's folders name, and the trash once it exists.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(home + "/Bureau")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(home + "/.local/share/Trash")));
    // ~/Desktop still exists, so finding Bureau shows that the entry in this file comes before it.
    // The $HOME in the entry must be expanded to give the expected path.
    WriteFile(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    found = LinuxShellPlaces::FromEnvironment();
    EXPECT_EQ(found.desktopFolder, home + "/Bureau");
    EXPECT_EQ(found.trashFolder, home + "/.local/share/Trash");
}

TEST_F(LinuxShellNamespaceTest, SpecialFoldersAndTheirPaths)
{
    LinuxShellNamespace shell(places);
    struct Case {
        int csidl;
        bool found;
        bool hasPath;
        QByteArray path;
    };
    // found and hasPath are separate, because the computer, the network and the recycle bin have
    // an identifier but no path of their own. The last case is a number the namespace does not
    // know, so it gets no identifier at all.
    const Case cases[] = {
        { CSIDL_DESKTOP, true, true, base + "/desk" },
        { CSIDL_DRIVES, true, false, "" },
        { CSIDL_NETWORK, true, false, "" }, // the fixture has network mounts
        { CSIDL_BITBUCKET, true, false, "" },
        { CSIDL_DESKTOPDIRECTORY, true, true, base + "/desk" },
        { 0x99, false, false, "" },
    };
    for (const Case& c : cases) {
        ItemIdList id;
        ASSERT_EQ(shell.GetSpecialFolderLocation(c.csidl, id), c.found) << c.csidl;
        if (!c.found)
            continue;
        QString path;
        EXPECT_EQ(shell.GetPathFromIdList(id, path), c.hasPath) << c.csidl;
        // path is new in each round, so for the folders without a path this shows that the refused
        // call left no text in it.
        EXPECT_EQ(PathText::ToBytes(path), c.path) << c.csidl;
    }

    // Without a trash or a network mount, those folders are refused.
    LinuxShellPlaces bare = places;
    bare.trashFolder.clear();
    // The table has a single ext4 mount on a local device, so there is nothing to list under the
    // network.
    WriteFile(base + "/local-only", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    bare.mountInfoPath = base + "/local-only";
    LinuxShellNamespace bareShell(bare);
    ItemIdList id;
    EXPECT_FALSE(bareShell.GetSpecialFolderLocation(CSIDL_BITBUCKET, id));
    EXPECT_FALSE(bareShell.GetSpecialFolderLocation(CSIDL_NETWORK, id));
}

TEST_F(LinuxShellNamespaceTest, TheDesktopListsItsFoldersAndLinksNeverFilesNorDotFolders)
{
    LinuxShellNamespace shell(places);
    auto desktop = shell.GetDesktopFolder();
    const std::vector<ItemIdList> children = Children(*desktop);
    EXPECT_EQ(Names(children), std::set<QByteArray>({ "Documents", "lien" }));
    for (const ItemIdList& child : children) {
        // The variable goes in with a value and comes back with the item's attributes, so it is
        // set anew for each child; otherwise one child's answer would be the next one's input.
        std::uint32_t attributes = 0xC0030000;
        ASSERT_TRUE(desktop->GetAttributesOf(child, attributes));
        EXPECT_TRUE(attributes & SFGAO_FILESYSTEM);
        // Expected although Documents, which the link leads to as well, is empty here: the flag
        // tells the tree that there may be subfolders, not that any were found.
        EXPECT_TRUE(attributes & SFGAO_HASSUBFOLDER);
        EXPECT_EQ(bool(attributes & SFGAO_LINK), child.Last().name == "lien");
        unsigned form = 99;
        EXPECT_EQ(Name(*desktop, child, SHGDN_INFOLDER, &form), QString::fromUtf8(child.Last().name));
        // The name in the folder is the one stored in the identifier, so an offset into it is
        // enough and no text is copied.
        EXPECT_EQ(form, STRRET_OFFSET);
        // A link keeps its own path: lien gives desk/lien and not desk/Documents.
        EXPECT_EQ(
            PathText::ToBytes(Name(*desktop, child, SHGDN_FORPARSING)), base + "/desk/" + child.Last().name);
    }

    // The virtual items of the desktop: named, not part of the file system.
    struct Special {
        int csidl;
        QString normal;
        QString parsing;
    };
    // These items have a shown name and a parsing name in the form of a URI, which cannot be
    // mistaken for a path in the file system.
    const Special specials[] = {
        { CSIDL_DRIVES, "Ordinateur", "computer:///" },
        { CSIDL_NETWORK, "Réseau", "network:///" },
        { CSIDL_BITBUCKET, "Corbeille", "trash:///" },
    };
    for (const Special& special : specials) {
        ItemIdList id;
        ASSERT_TRUE(shell.GetSpecialFolderLocation(special.csidl, id));
        std::uint32_t attributes = 0xC0030000;
        ASSERT_TRUE(desktop->GetAttributesOf(id, attributes));
        EXPECT_FALSE(attributes & SFGAO_FILESYSTEM) << special.csidl;
        EXPECT_EQ(Name(*desktop, id, SHGDN_NORMAL), special.normal);
        EXPECT_EQ(Name(*desktop, id, SHGDN_FORPARSING), special.parsing);
    }
    // The empty identifier stands for the desktop itself, so the desktop folder can name itself
    // and give its own path.
    EXPECT_EQ(Name(*desktop, ItemIdList(), SHGDN_NORMAL), "Bureau");
    EXPECT_EQ(PathText::ToBytes(Name(*desktop, ItemIdList(), SHGDN_FORPARSING)), base + "/desk");
}

TEST_F(LinuxShellNamespaceTest, TheComputerAndTheNetworkComeFromTheMountTableAlone)
{
    // None of the fixture's mount points exists here: nothing is touched.
    LinuxShellNamespace shell(places);
    auto desktop = shell.GetDesktopFolder();
    ItemIdList computerId;
    ASSERT_TRUE(shell.GetSpecialFolderLocation(CSIDL_DRIVES, computerId));
    auto computer = desktop->BindToObject(computerId);
    ASSERT_NE(computer, nullptr);
    const std::vector<ItemIdList> drives = Children(*computer);
    QStringList names;
    for (const ItemIdList& drive : drives) {
        unsigned form = 99;
        names << Name(*computer, drive, SHGDN_NORMAL, &form);
        // The root drive's identifier holds only "/", while its shown name is "Système de
        // fichiers". No offset could reach that text, so it comes in the record itself.
        EXPECT_EQ(form, STRRET_CSTR);
        std::uint32_t attributes = 0xC0030000;
        ASSERT_TRUE(computer->GetAttributesOf(drive, attributes));
        EXPECT_TRUE(attributes & SFGAO_FILESYSTEM);
    }
    // Compared as lists and not as sets, so the order of the drives is checked too.
    EXPECT_EQ(names, QStringList({ "Système de fichiers", "CLE USB" }));

    ItemIdList networkId;
    ASSERT_TRUE(shell.GetSpecialFolderLocation(CSIDL_NETWORK, networkId));
    auto network = desktop->BindToObject(networkId);
    names.clear();
    QStringList parsing;
    for (const ItemIdList& share : Children(*network)) {
        names << Name(*network, share, SHGDN_INFOLDER);
        parsing << Name(*network, share, SHGDN_FORPARSING);
    }
    // Inside the network a share is named by its source, while its parsing name is the mount
    // point. The two lists run in parallel: nas:/export/photos is mounted on /home/anne/Mes
    // photos.
    EXPECT_EQ(
        names, QStringList({ "gvfsd-fuse", "nas:/export/photos", "//serveur/partage", "anne@hote:/srv" }));
    EXPECT_EQ(parsing,
        QStringList(
            { "/run/user/1000/gvfs", "/home/anne/Mes photos", "/mnt/serveur", "/home/anne/distant" }));

    // A drive by its mount point, with or without the trailing separator.
    ItemIdList parsed;
    // The trailing separator is dropped, so both spellings give the same identifier. The flag
    // shows that the parsed drive is also recognized as removable.
    ASSERT_TRUE(computer->ParseDisplayName("/media/anne/CLE USB/", parsed));
    EXPECT_EQ(parsed.Last().name, "/media/anne/CLE USB");
    EXPECT_EQ(parsed.Last().flags, ItemIdList::RemovableFlag);
    EXPECT_FALSE(computer->ParseDisplayName("relative", parsed));
}

// On a desktop's table, the computer lists the root and the user's places,
// each named by its folder in the record itself; a place whose file system
// went is named by its path, so that the tree sees its name change.
TEST_F(LinuxShellNamespaceTest, TheComputerListsADesktopsPlacesByName)
{
    // Set before the namespace is constructed, which receives places as they are at that moment.
    places.mountInfoPath = TORVELLE_TESTDATA "/folders/desktop-mountinfo";
    places.systemTablePath = TORVELLE_TESTDATA "/folders/desktop-fstab";
    LinuxShellNamespace shell(places);
    ItemIdList computerId;
    ASSERT_TRUE(shell.GetSpecialFolderLocation(CSIDL_DRIVES, computerId));
    // The pointer to the desktop is released at the end of this statement, so the computer folder
    // has to work without its caller holding the parent.
    auto computer = shell.GetDesktopFolder()->BindToObject(computerId);
    ASSERT_NE(computer, nullptr);
    QStringList names;
    QStringList paths;
    for (const ItemIdList& drive : Children(*computer)) {
        names << Name(*computer, drive, SHGDN_NORMAL);
        // On the computer both forms give the same name; only the parsing name is the mount point.
        EXPECT_EQ(Name(*computer, drive, SHGDN_INFOLDER), names.last());
        paths << Name(*computer, drive, SHGDN_FORPARSING);
    }
    EXPECT_EQ(names, QStringList({ "Système de fichiers", "data", "USBKEY", "cdrom0", "DISQUE", "Musique" }));
    EXPECT_EQ(paths,
        QStringList({ "/", "/mnt/data", "/media/anne/USBKEY", "/media/cdrom0", "/run/media/anne/DISQUE",
            "/home/anne/Musique" }));

    ItemIdList gone;
    // PARTIE is not among the places listed above, yet its path still gives an identifier. Only
    // its name changes, from the short form to the whole path.
    ASSERT_TRUE(computer->ParseDisplayName("/media/anne/PARTIE", gone));
    EXPECT_EQ(Name(*computer, gone, SHGDN_NORMAL), "/media/anne/PARTIE");
    ItemIdList key;
    ASSERT_TRUE(computer->ParseDisplayName("/media/anne/USBKEY", key));
    EXPECT_EQ(Name(*computer, key, SHGDN_NORMAL), "USBKEY");
}

TEST_F(LinuxShellNamespaceTest, PathsOfAbsoluteIdentifiers)
{
    LinuxShellNamespace shell(places);
    const auto element = [](ItemIdList::ElementClass elementClass, const QByteArray& name) {
        return ItemIdList::OneElement(elementClass, 0, name);
    };
    // Starts from the desktop and appends one part at a time. Combine takes only the first element
    // of its child, so each part must be a single element or the rest of it would be lost.
    const auto join = [](std::initializer_list<ItemIdList> parts) {
        ItemIdList id;
        for (const ItemIdList& part : parts)
            id = ItemIdList::Combine(id.Data(), id.Size(), part);
        return id;
    };
    struct Case {
        const char* what;
        ItemIdList id;
        bool found;
        QByteArray path;
    };
    // The path begins at the element that has one, and the folder names below it are added with
    // one separator: "/" and "etc" give "/etc", "/boot" and "grub" give "/boot/grub". The trash
    // case shows that its folders lie under Trash/files. The last case holds a whole path in one
    // element, with a byte that is not valid UTF-8 and must come back unchanged.
    const Case cases[] = {
        { "desktop folder", join({ element(ItemIdList::FolderElement, "Documents") }), true,
            base + "/desk/Documents" },
        { "drive", join({ element(ItemIdList::ComputerElement, ""), element(ItemIdList::MountElement, "/") }),
            true, "/" },
        { "below the root drive",
            join({ element(ItemIdList::ComputerElement, ""), element(ItemIdList::MountElement, "/"),
                element(ItemIdList::FolderElement, "etc") }),
            true, "/etc" },
        { "below another drive",
            join({ element(ItemIdList::ComputerElement, ""), element(ItemIdList::MountElement, "/boot"),
                element(ItemIdList::FolderElement, "grub") }),
            true, "/boot/grub" },
        { "network share",
            join({ element(ItemIdList::NetworkElement, ""),
                element(ItemIdList::MountElement, "/mnt/serveur") }),
            true, "/mnt/serveur" },
        { "in the trash",
            join({ element(ItemIdList::RecycleBinElement, ""), element(ItemIdList::FolderElement, "vieux") }),
            true, base + "/Trash/files/vieux" },
        { "the computer", join({ element(ItemIdList::ComputerElement, "") }), false, "" },
        { "the recycle bin", join({ element(ItemIdList::RecycleBinElement, "") }), false, "" },
        { "a notification's path", element(ItemIdList::PathElement, "/x/\xE9"), true, "/x/\xE9" },
    };
    for (const Case& c : cases) {
        QString path;
        EXPECT_EQ(shell.GetPathFromIdList(c.id, path), c.found) << c.what;
        EXPECT_EQ(PathText::ToBytes(path), c.path) << c.what;
    }
}

TEST_F(LinuxShellNamespaceTest, TheRecycleBinListsTheFoldersInTheTrash)
{
    LinuxShellNamespace shell(places);
    ItemIdList binId;
    ASSERT_TRUE(shell.GetSpecialFolderLocation(CSIDL_BITBUCKET, binId));
    auto bin = shell.GetDesktopFolder()->BindToObject(binId);
    ASSERT_NE(bin, nullptr);
    // The bin reads Trash/files and not Trash, which would have listed "files" instead.
    EXPECT_EQ(Names(Children(*bin)), std::set<QByteArray>({ "vieux" }));
}

TEST_F(LinuxShellNamespaceTest, IconsDifferByKindAndState)
{
    LinuxShellNamespace shell(places);
    const auto icon
        = [&](const ItemIdList& id, ShellNamespace::IconState state = ShellNamespace::IconState::Closed) {
              return shell.GetIconIndex(id, state);
          };
    // The identifiers are made by hand, and their paths need not exist: the kind of element and
    // its flags are what should decide the icon.
    const ItemIdList folder = ItemIdList::OneElement(ItemIdList::FolderElement, 0, "x");
    const ItemIdList disk = ItemIdList::OneElement(ItemIdList::MountElement, 0, "/");
    const ItemIdList stick
        = ItemIdList::OneElement(ItemIdList::MountElement, ItemIdList::RemovableFlag, "/media/x");
    const ItemIdList share
        = ItemIdList::OneElement(ItemIdList::MountElement, ItemIdList::NetworkFlag, "/mnt/s");
    // A set keeps equal indexes once, so a size of 6 means that all six icons differ, including
    // the closed and the open folder.
    const std::set<int> indexes = { icon(ItemIdList()), icon(folder),
        icon(folder, ShellNamespace::IconState::Open), icon(disk), icon(stick), icon(share) };
    EXPECT_EQ(indexes.size(), 6u);
    // The list obtained for the desktop must serve the other kinds too, so each index has to lie
    // from 0 to Count() - 1 in it.
    const ShellIconList* list = shell.GetSmallIconList(ItemIdList());
    ASSERT_NE(list, nullptr);
    for (int index : indexes) {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, list->Count());
    }
}

TEST_F(LinuxShellNamespaceTest, PathExistence)
{
    LinuxShellNamespace shell(places);
    // Paths are handed over as text made by PathText from the file system's bytes, the reverse of
    // the ToBytes calls in the tests above.
    EXPECT_TRUE(shell.PathExists(PathText::FromBytes(base + "/desk/Documents")));
    EXPECT_FALSE(shell.PathExists(PathText::FromBytes(base + "/desk/absent")));
}
} // namespace
