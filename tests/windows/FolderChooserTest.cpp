// The folder chooser under Qt's offscreen platform: its window, the answers
// its button hands back for each kind of node, closing it, opening it again,
// a refused registration, and (over the real Linux namespace in a home
// folder of its own) a folder made on disk while the chooser is open.
// Every opening is modal, answered from inside its own modal loop.

#include "windows/FolderChooser.h"

#include "EventLoop.h"
#include "FakeShellNamespace.h"
#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"
#include "settings/PathText.h"
#include "windows/Application.h"

#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
const QString Desktop = QStringLiteral("/home/anne/Bureau");

QStringList Captions(const TTreeNode* node)
{
    QStringList captions;
    for (int i = 0; i < node->childCount(); ++i)
        captions << node->Child(i)->Caption();
    return captions;
}

TTreeNode* ChildCaptioned(const TTreeNode* node, const QString& caption)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (node->Child(i)->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// Opens the chooser as a caller does (modally) and runs `whileOpen` inside
// its modal loop; answers ChosenFolder once the chooser has closed. A
// chooser still open after whileOpen is a failure, and is closed.
QString OpenChooser(TForm4& chooser, const std::function<void()>& whileOpen)
{
    bool ran = false;
    QTimer::singleShot(0, &chooser, [&] {
        ran = true;
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_TRUE(chooser.isModal());
        whileOpen();
        if (chooser.isVisible()) {
            ADD_FAILURE() << "the chooser is still open";
            chooser.reject();
        }
    });
    chooser.exec();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(chooser.isVisible());
    return ChosenFolder;
}

void Select(TForm4& chooser, TTreeNode* node)
{
    ASSERT_NE(node, nullptr);
    chooser.FT->clearSelection();
    node->setSelected(true);
}

// The chooser over an in-memory namespace: a desktop folder with folders, two
// drives, a network with a server and its share.
class FolderChooserTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application::setPresentation(Application::Presentation::Headless);
        shell = std::make_shared<FakeShellNamespace>(Desktop);
        shell->AddFolder(Desktop + "/Photos");
        shell->AddFolder(Desktop + "/Photos/2024");
        shell->AddFolder(Desktop + "/été");
        shell->AddFolder(Desktop + "/archives");
        shell->AddDrive("/", "Système");
        shell->AddDrive("/media/usb", "CLE");
        shell->AddFolder("/srv");
        shell->AddNetworkItem("serveur");
        shell->AddNetworkItem("partage", "serveur");
        ChosenFolder.clear();
    }

    void TearDown() override { ChosenFolder.clear(); }

public:
    // The chooser, made at the first call as the program makes it.
    TForm4& Chooser()
    {
        if (!chooser)
            chooser = std::make_unique<TForm4>(shell);
        return *chooser;
    }
    TTreeNode* Root() { return Chooser().FT->RootNode(); }
    TTreeNode* Node(std::uint8_t kind) { return Chooser().FT->FindNodeOfKind(kind); }
    TTreeNode* Folder(const QString& path) { return Chooser().FT->LocatePath(path, false); }
    TTreeNode* Drive(const QString& mountPoint)
    {
        TTreeNode* computer = Node(nkComputer);
        for (int i = 0; i < computer->childCount(); ++i)
            if (computer->Child(i)->Data.Path == mountPoint)
                return computer->Child(i);
        return nullptr;
    }

protected:
    std::shared_ptr<FakeShellNamespace> shell;
    std::unique_ptr<TForm4> chooser;
};

TEST_F(FolderChooserTest, TheWindowHasItsTreeAndButtonInPlace)
{
    TForm4& form = Chooser();
    EXPECT_EQ(form.windowTitle(), "Choisissez le dossier");
    EXPECT_EQ(form.size(), QSize(292, 413));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_FALSE(form.isVisible()) << "created hidden";

    EXPECT_EQ(form.FT->parentWidget(), &form);
    EXPECT_EQ(form.FT->geometry(), QRect(8, 8, 281, 361));
    EXPECT_EQ(form.FT->Indent(), 21);
    EXPECT_TRUE(form.FT->Active());
    EXPECT_EQ(form.FT->FolderOptions(), SFolderOption({ foNetworkNeighborhood }));
    EXPECT_EQ(form.FT->DisplayMode(), dmAsis);
    EXPECT_TRUE(form.FT->selectedItems().isEmpty()) << "nothing selected at first";

    EXPECT_EQ(form.BitBtn1->parentWidget(), &form);
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(56, 376, 185, 33));
    EXPECT_EQ(form.BitBtn1->text(), "Enregistrer et Fermer");
    EXPECT_EQ(form.BitBtn1->font().family(), "Arial");
    EXPECT_EQ(form.BitBtn1->font().pixelSize(), 16);
    EXPECT_TRUE(form.BitBtn1->font().bold());
    EXPECT_EQ(form.BitBtn1->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
    EXPECT_TRUE(form.BitBtn1->icon().isNull());

    // Tab order: the tree, then the button.
    QWidget* next = form.FT->nextInFocusChain();
    while (next != &form && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.BitBtn1);

    form.show();
    const QRect screen = form.screen()->availableGeometry();
    EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 1) << "centred";
    form.hide();
}

// Creating the chooser builds its tree: the root and the computer expanded,
// the drives read, the desktop's folders sorted after the computer, and the
// network node last, since the options come after the activation. Nothing
// else is read, and the changes are listened to.
TEST_F(FolderChooserTest, CreatingTheChooserBuildsItsTreeAndListens)
{
    Chooser();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->Caption(), "Bureau");
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_EQ(Captions(Root()), QStringList({ "Ordinateur", "archives", "Photos", "été", "Réseau" }));
    EXPECT_TRUE(Node(nkComputer)->isExpanded());
    EXPECT_EQ(Captions(Node(nkComputer)), QStringList({ "Système", "CLE" }));
    EXPECT_FALSE(Node(nkNetwork)->isExpanded());
    EXPECT_EQ(shell->TotalEnumerations(), 2) << "the desktop and the computer";
    EXPECT_TRUE(shell->Registered());
    EXPECT_TRUE(Chooser().FT->ChangeNotifyRegistered());
}

struct ChoiceCase {
    const char* name;
    std::function<TTreeNode*(FolderChooserTest&)> node; // none: nothing selected
    QString answer;
};

class ChooserAnswers : public FolderChooserTest {
protected:
    void Check(const ChoiceCase& c)
    {
        SCOPED_TRACE(c.name);
        ChosenFolder = QStringLiteral("/stale answer"); // the button replaces even that
        const QString answer = OpenChooser(Chooser(), [&] {
            Chooser().FT->clearSelection();
            if (c.node)
                Select(Chooser(), c.node(*this));
            Chooser().BitBtn1->click();
        });
        EXPECT_EQ(answer, c.answer);
    }
};

// The button hands back the selected folder's path: a folder's without a
// trailing "/", a drive's mount point, the desktop folder for the root; and an
// empty text for the computer, the network, a network item or no selection.
TEST_F(ChooserAnswers, TheButtonHandsBackThePathOfTheSelectedFolder)
{
    const ChoiceCase cases[] = {
        { "a folder", [](FolderChooserTest& t) { return t.Folder(Desktop + "/Photos/2024"); },
            Desktop + "/Photos/2024" },
        { "an accented folder", [](FolderChooserTest& t) { return t.Folder(Desktop + "/été"); },
            Desktop + "/été" },
        { "the desktop", [](FolderChooserTest& t) { return t.Root(); }, Desktop },
        { "the root file system", [](FolderChooserTest& t) { return t.Drive("/"); }, "/" },
        { "a drive", [](FolderChooserTest& t) { return t.Drive("/media/usb"); }, "/media/usb" },
        { "a folder of a drive", [](FolderChooserTest& t) { return t.Folder("/srv/"); }, "/srv" },
        { "the computer", [](FolderChooserTest& t) { return t.Node(nkComputer); }, "" },
        { "the network", [](FolderChooserTest& t) { return t.Node(nkNetwork); }, "" },
        { "a network item",
            [](FolderChooserTest& t) {
                t.Chooser().FT->expandItem(t.Node(nkNetwork));
                return ChildCaptioned(t.Node(nkNetwork), "serveur");
            },
            "" },
        { "nothing selected", nullptr, "" },
    };
    for (const ChoiceCase& c : cases)
        Check(c);
}

// The close box hands nothing back, whatever is selected: the caller's
// emptied answer stays empty.
TEST_F(FolderChooserTest, ClosingWithoutTheButtonLeavesTheAnswerEmpty)
{
    const std::function<void()> closings[] = {
        [this] { Chooser().close(); }, // the close box
        [this] { Chooser().reject(); }, // Escape
    };
    for (const auto& closing : closings) {
        ChosenFolder.clear();
        const QString answer = OpenChooser(Chooser(), [&] {
            Select(Chooser(), Folder(Desktop + "/Photos"));
            closing();
        });
        EXPECT_EQ(answer, QString());
    }
}

// The chooser is only hidden between openings: the next opening shows the
// same tree, expanded as it was, with the same selection, nothing read
// again, and the button at once gives the same folder.
TEST_F(FolderChooserTest, OpeningAgainKeepsTheTreeAndTheSelection)
{
    TTreeNode* chosen = nullptr;
    const QString first = OpenChooser(Chooser(), [&] {
        TTreeNode* photos = ChildCaptioned(Root(), "Photos");
        Chooser().FT->expandItem(photos);
        chosen = ChildCaptioned(photos, "2024");
        Select(Chooser(), chosen);
        Chooser().BitBtn1->click();
    });
    ASSERT_EQ(first, Desktop + "/Photos/2024");
    const int enumerations = shell->TotalEnumerations();

    ChosenFolder.clear();
    const QString second = OpenChooser(Chooser(), [&] {
        EXPECT_TRUE(ChildCaptioned(Root(), "Photos")->isExpanded());
        ASSERT_EQ(Chooser().FT->selectedItems().size(), 1);
        EXPECT_EQ(Chooser().FT->selectedItems().first(), chosen);
        Chooser().BitBtn1->click();
    });
    EXPECT_EQ(second, first);
    EXPECT_EQ(shell->TotalEnumerations(), enumerations) << "nothing read again";
    EXPECT_EQ(Root()->childCount(), 5);
}

// A namespace that refuses the change notifications: the creation reports it
// once, through the application's error handler; the tree is built, active
// and has its network node all the same, and the chooser works without
// another word about it.
TEST_F(FolderChooserTest, ARefusedRegistrationIsReportedOnceAndTheChooserWorks)
{
    shell->SetRegistrationRefused(true);
    testing::internal::CaptureStderr();
    Chooser();
    QString answers[2];
    for (QString& answer : answers) {
        ChosenFolder.clear();
        answer = OpenChooser(Chooser(), [&] {
            Select(Chooser(), Folder(Desktop + "/Photos"));
            Chooser().BitBtn1->click();
        });
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Could not register SHChangeNotify\n");
    EXPECT_TRUE(Chooser().FT->Active());
    EXPECT_FALSE(Chooser().FT->ChangeNotifyRegistered());
    EXPECT_EQ(Captions(Root()), QStringList({ "Ordinateur", "archives", "Photos", "été", "Réseau" }));
    EXPECT_EQ(answers[0], Desktop + "/Photos");
    EXPECT_EQ(answers[1], Desktop + "/Photos");
}

// The program's chooser, over the Linux file system, for a user whose home
// folder is a fresh temporary folder with a desktop folder in it.
class FolderChooserLinuxTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application::setPresentation(Application::Presentation::Headless);
        ASSERT_TRUE(home.isValid());
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            if (qEnvironmentVariableIsSet(name))
                saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        qputenv("HOME", QFile::encodeName(home.path()));
        desktop = QFile::encodeName(home.path()) + "/Desktop";
        ASSERT_EQ(::mkdir(desktop.constData(), 0755), 0);
        ASSERT_EQ(::mkdir((desktop + "/Documents").constData(), 0755), 0);
        ChosenFolder.clear();
    }

    void TearDown() override
    {
        qunsetenv("HOME");
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        ChosenFolder.clear();
    }

    QTemporaryDir home;
    QByteArray desktop;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

// While the chooser is open, a folder made in its desktop folder appears in
// the open tree (through the change notifications, the event loop running),
// and choosing it hands back its exact bytes, also when its name is not UTF-8.
TEST_F(FolderChooserLinuxTest, AFolderMadeWhileTheChooserIsOpenAppearsAndCanBeChosen)
{
    TForm4 chooser(std::make_shared<LinuxShellNamespace>());
    ASSERT_EQ(chooser.FT->DesktopDir(), PathText::FromBytes(desktop));
    ASSERT_TRUE(chooser.FT->ChangeNotifyRegistered());
    ASSERT_EQ(Captions(chooser.FT->RootNode()).mid(0, 2), QStringList({ "Ordinateur", "Documents" }));

    struct Made {
        QByteArray name;
        QString caption;
    };
    const Made made[] = {
        { "Vacances d'été", QString::fromUtf8("Vacances d'été") },
        { QByteArray("caf\xE9", 4), QString::fromUtf8("caf\uFFFD") }, // Latin-1 "café"
    };
    for (const Made& folder : made) {
        SCOPED_TRACE(folder.name.toStdString());
        const QByteArray path = desktop + '/' + folder.name;
        ChosenFolder.clear();
        const QString answer = OpenChooser(chooser, [&] {
            ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
            const bool appeared = RunEventLoopUntil(
                [&] { return ChildCaptioned(chooser.FT->RootNode(), folder.caption) != nullptr; });
            ASSERT_TRUE(appeared) << Captions(chooser.FT->RootNode()).join('|').toStdString();
            EXPECT_NE(ChildCaptioned(chooser.FT->RootNode(), "Documents"), nullptr);
            Select(chooser, ChildCaptioned(chooser.FT->RootNode(), folder.caption));
            chooser.BitBtn1->click();
        });
        EXPECT_EQ(answer, PathText::FromBytes(path));
        EXPECT_EQ(PathText::ToBytes(answer), path);
        ::rmdir(path.constData());
    }
}
} // namespace
