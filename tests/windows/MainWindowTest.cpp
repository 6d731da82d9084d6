// The main window under Qt's offscreen platform, with all six windows as the
// program creates them and the capture window over the test camera or over a
// machine without webcams.

#include "windows/MainWindow.h"

#include "EventLoop.h"
#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCamera.h"
#include "capture/TestCameraList.h"
#include "capture/V4l2DriverList.h"
#include "controls/FolderTree.h"
#include "controls/TImage.h"
#include "run/MotionGate.h"
#include "windows/FolderChooser.h"
#include "windows/FtpDialog.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/VideoWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// Closes every modal window that opens (message boxes, modal dialogs) and
// notes its title and text, or its class for other windows.
class ModalWatcher {
public:
    // The code that opens a modal window is blocked inside its exec(), but the nested event loop
    // still fires this timer, which is how the window gets answered. The watcher therefore has to
    // exist before the action that opens the window. The timer is a member, so its callback cannot
    // outlive the captured this.
    ModalWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start();
    }

    struct Seen {
        // The tests use this only to compare identities with the program's windows, and do not
        // follow it, since a message box may be gone once its exec() has returned.
        QWidget* window;
        QString title;
        QString text;
    };
    std::vector<Seen> seen;

private:
    // Handles at most one window per tick. With nested modal windows, Qt reports the innermost,
    // and a later tick finds the one beneath it. The texts are noted before the window is closed,
    // while it surely exists.
    void Check()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        // A QMessageBox is also a QDialog, so this cast has to come first; otherwise boxes would
        // be noted without their text and rejected instead of answered with OK.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back({ box, box->windowTitle(), box->text() });
            box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen.push_back({ dialog, dialog->windowTitle(), QString() });
            dialog->reject();
        }
    }

    QTimer timer;
};

// The step the test camera wrote into a frame's bar code (bottom edge, 16
// cells of 30 pixels at 640 x 480).
std::uint64_t StepShown(const QImage& picture)
{
    // Cell 0 holds the lowest bit and a bright cell counts as 1. Step 5, for example, is binary
    // 101: cells 0 and 2 are bright, read at x = 15 and x = 75. Sixteen cells hold values up to
    // 65535.
    std::uint64_t step = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Samples the middle of the cell, one row above the last, away from the cell's borders.
        // The rightmost sample is at 15 * 30 + 15 = 465, so the picture has to be wider than that.
        if (qGreen(picture.pixel(bit * 30 + 15, picture.height() - 2)) > 128)
            step |= std::uint64_t { 1 } << bit;
    }
    return step;
}

// Counts the pixels whose colour is not exactly equal, with no tolerance. The loops follow the
// frame's size, so the caller first makes sure that the picture is at least as large.
int DifferentPixels(const QImage& picture, const Bitmap& frame)
{
    int differences = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // A frame row holds three bytes per pixel in the order blue, green, red: pixel 10
            // starts at byte 30 of its row.
            const std::uint8_t* pixel = frame.ScanLine(y) + 3 * x;
            const QRgb shown = picture.pixel(x, y);
            if (qBlue(shown) != pixel[0] || qGreen(shown) != pixel[1] || qRed(shown) != pixel[2])
                ++differences;
        }
    }
    return differences;
}

// Each test installs its drivers, then creates the windows, then works through the global window
// pointers. Those pointers are usable only once the windows exist, so the order matters.
class MainWindowTest : public testing::Test {
protected:
    // The windows go while the capture setup they were created with is still installed; only then
    // is the maker cleared, so that the next test starts without this test's setup.
    void TearDown() override
    {
        DestroyWindows();
        InstallCaptureWindowMaker(nullptr);
    }

    // Has to come before the windows are created, because the main window looks for its webcam
    // during start-up.
    void UseDrivers(std::shared_ptr<DriverList> drivers) { InstallCaptureDrivers(drivers); }

    // As the program's entry does: the six windows in order, the main one shown.
    void StartProgram()
    {
        // Constructing ProgramWindows sets the global window pointers, so Form1 can be used from
        // the next line on.
        windows.emplace();
        Form1->show();
        RunEventLoop(20);
    }

    // Does nothing when no windows are held, so TearDown can call it whatever the test did.
    void DestroyWindows() { windows.reset(); }

    // The program's start folder, as a user starts it in a folder of its own;
    // declared before the windows, which go first.
    ScratchFolder folder { ScratchFolder::CurrentDirectory::ThisFolder };
    std::optional<ProgramWindows> windows;
};

TEST_F(MainWindowTest, StartingWithoutAWebcamShowsTheMessageOnceAndOpens)
{
    // An empty folder takes the place of the device folder, so the outcome does not depend on
    // webcams attached to the machine running the test.
    const std::filesystem::path noDevices = folder.Path() / "dev";
    std::filesystem::create_directories(noDevices);
    UseDrivers(V4l2DriverList::Folder(noDevices.string()));
    ModalWatcher watcher;
    StartProgram();
    EXPECT_TRUE(RunEventLoopUntil([&] { return !watcher.seen.empty(); }));
    // Gives a second message five more turns to appear; without this wait, the count of one below
    // would prove little.
    RunTimerTurns(20, 5);

    ASSERT_EQ(watcher.seen.size(), 1U);
    EXPECT_EQ(watcher.seen[0].title, "TORVELLE");
    EXPECT_EQ(watcher.seen[0].text, "ATTENTION ! Pas de webcam détectée !");
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(WebcamDetected);
    EXPECT_TRUE(Form1->IM->Picture().isNull()) << "the live view stays empty";
}

TEST_F(MainWindowTest, TheLiveViewShowsTheCameraFramesAsTheyCome)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    EXPECT_TRUE(WebcamDetected);
    EXPECT_TRUE(RunEventLoopUntil([] { return !Form1->IM->Picture().isNull(); }));
    const QImage first = Form1->IM->Picture();
    ASSERT_EQ(first.size(), QSize(640, 480));
    // The test cannot know which frame it caught, so it reads the step from the picture itself,
    // renders that step afresh and compares the two pixel by pixel.
    EXPECT_EQ(DifferentPixels(first, TestCamera::RenderFrame(StepShown(first), 640, 480)), 0)
        << "the view shows exactly the camera's frame";
    EXPECT_TRUE(RunEventLoopUntil([&] { return StepShown(Form1->IM->Picture()) > StepShown(first); }))
        << "the live view moves";
}

TEST_F(MainWindowTest, MonitoringFreezesAndResumesTheViewAndTogglesTheEyeButton)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    EXPECT_TRUE(Form1->moni->isChecked());
    EXPECT_FALSE(Form1->clic->isEnabled());
    EXPECT_TRUE(RunEventLoopUntil([] { return !Form1->IM->Picture().isNull(); }));

    Form1->moni->click();
    EXPECT_FALSE(Form1->moni->isChecked());
    EXPECT_TRUE(Form1->clic->isEnabled());
    EXPECT_TRUE(Form1->CAM->Overlay());
    EXPECT_TRUE(Form1->CAM->Actif());
    // Read after the click, so a frame that arrived just before the freeze is already counted in.
    const std::uint64_t frozen = StepShown(Form1->IM->Picture());
    RunTimerTurns(66, 4); // four frames of the camera
    EXPECT_EQ(StepShown(Form1->IM->Picture()), frozen) << "the view keeps its last frame";

    Form1->moni->click();
    EXPECT_TRUE(Form1->moni->isChecked());
    EXPECT_FALSE(Form1->clic->isEnabled());
    EXPECT_FALSE(Form1->CAM->Overlay());
    EXPECT_TRUE(RunEventLoopUntil([&] { return StepShown(Form1->IM->Picture()) != frozen; }));
    // One change could come from a single refresh on resuming. Waiting for a second change shows
    // that frames keep coming.
    const std::uint64_t resumed = StepShown(Form1->IM->Picture());
    EXPECT_TRUE(RunEventLoopUntil([&] { return StepShown(Form1->IM->Picture()) != resumed; }))
        << "the view follows the camera again";
}

TEST_F(MainWindowTest, TheUsersClipboardSurvivesTheLiveView)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    QGuiApplication::clipboard()->setText(QStringLiteral("copié par l'utilisateur"));
    ASSERT_TRUE(RunEventLoopUntil([] { return !Form1->IM->Picture().isNull(); })) << "frames did arrive";
    const std::uint64_t first = StepShown(Form1->IM->Picture());
    // The clipboard is checked only after the camera has moved on by three steps, so that frame
    // handling which overwrote the text would have had time to do so.
    EXPECT_TRUE(RunEventLoopUntil([&] { return StepShown(Form1->IM->Picture()) >= first + 3; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copié par l'utilisateur");
}

TEST_F(MainWindowTest, BaseFolderIsTheStartFolderEndingInASlash)
{
    UseDrivers(std::make_shared<TestCameraList>());
    struct Case {
        std::filesystem::path start;
        QString expected;
    };
    // The root already ends in a slash and has to stay "/", not become "//", while an ordinary
    // folder gains one. The scratch folder comes last, so the process ends up back in it.
    const Case cases[]
        = { { "/", "/" }, { folder.Path(), QString::fromStdString(folder.Path().string()) + "/" } };
    for (const Case& c : cases) {
        // The current directory belongs to the whole process and has to be set before the window
        // is created, since BaseFolder is expected to reflect it straight afterwards.
        std::filesystem::current_path(c.start);
        Form1 = new TForm1;
        EXPECT_EQ(BaseFolder, c.expected);
        DestroyWindows();
    }
}

// The program's folder chooser shows the user's file system: created hidden
// at start-up, its tree already built over the desktop folder of $HOME and
// following the changes.
TEST_F(MainWindowTest, TheFolderChooserShowsTheUsersFileSystemFromTheStart)
{
    UseDrivers(std::make_shared<TestCameraList>());
    const std::filesystem::path home = folder.Path() / "home";
    std::filesystem::create_directories(home / "Desktop" / "Photos");
    std::vector<std::pair<const char*, QByteArray>> saved;
    // XDG_CONFIG_HOME is cleared too, because the user's configuration there may name a different
    // desktop folder and override the one under the test's HOME.
    for (const char* name : { "HOME", "XDG_CONFIG_HOME" }) {
        // Only variables that were set are saved, so one that was absent stays absent afterwards
        // instead of coming back empty.
        if (qEnvironmentVariableIsSet(name))
            saved.emplace_back(name, qgetenv(name));
        qunsetenv(name);
    }
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    StartProgram();
    // The environment is restored before the first check, so a failing check cannot leave it
    // changed. It also means the chooser has to have taken its desktop folder during start-up.
    qunsetenv("HOME");
    for (const auto& [name, value] : saved)
        qputenv(name, value);

    EXPECT_FALSE(Form4->isVisible());
    EXPECT_TRUE(Form4->FT->Active());
    EXPECT_EQ(Form4->FT->DesktopDir(), QString::fromStdString((home / "Desktop").string()));
    EXPECT_NE(
        Form4->FT->LocatePath(QString::fromStdString((home / "Desktop" / "Photos").string()), true), nullptr);
    EXPECT_TRUE(Form4->FT->ChangeNotifyRegistered());
}

TEST_F(MainWindowTest, ControlsHaveTheirCaptionsPlacesAndColours)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    EXPECT_EQ(Form1->windowTitle(), "TORVELLE");
    // The central widget is measured rather than the window, so the menu bar's height, which
    // varies with the style, does not count.
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(367, 512));
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize()) << "not resizable";
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    struct Case {
        QWidget* control;
        QRect place;
    };
    const Case places[] = { { Form1->Bdetect, { 8, 0, 129, 25 } }, { Form1->CAM, { 144, 0, 9, 9 } },
        { Form1->moni, { 240, 0, 89, 25 } }, { Form1->clic, { 336, 0, 25, 25 } },
        { Form1->IM, { 8, 32, 353, 289 } }, { Form1->lancer, { 8, 328, 353, 33 } },
        { Form1->Memo1, { 8, 368, 353, 137 } } };
    // The class name in the message tells which row of the table failed.
    for (const Case& c : places)
        EXPECT_EQ(c.control->geometry(), c.place) << c.control->metaObject()->className();
    EXPECT_EQ(Form1->Bdetect->text(), "Détection Mouvement");
    EXPECT_EQ(Form1->Bdetect->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    EXPECT_EQ(Form1->lancer->text(), "LANCER LA CAPTURE");
    EXPECT_EQ(Form1->lancer->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
    EXPECT_TRUE(Form1->lancer->font().bold());
    EXPECT_EQ(Form1->lancer->font().pixelSize(), 19);
    EXPECT_EQ(Form1->moni->text(), "Monitoring");
    EXPECT_EQ(Form1->moni->font().pixelSize(), 13);
    EXPECT_FALSE(Form1->Timer1->isActive());
    EXPECT_FALSE(Form1->Timer2->isActive());
    EXPECT_EQ(Form1->Paramtres1->title(), "Paramètres");
    EXPECT_EQ(Form1->FTP1->text(), "FTP");
    EXPECT_EQ(Form1->Photographies1->text(), "Photographies");
    EXPECT_EQ(Form1->Vido1->text(), "Vidéo");
    EXPECT_EQ(Form1->Vido1->menu(), nullptr) << "clicked itself, no sub-items";
    EXPECT_EQ(Form1->Aide1->title(), "Aide");
    EXPECT_EQ(Form1->Aide2->text(), "Aide");
    EXPECT_EQ(Form1->Apropos1->text(), "A propos");
}

TEST_F(MainWindowTest, MenuItemsShowTheirWindowsModallyAndTheMotionButtonDoesNot)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    ModalWatcher watcher;
    // Each trigger() returns only once the watcher has closed the window it opened. The three
    // windows are therefore noted in this order, and no waiting is needed before the count.
    Form1->FTP1->trigger();
    Form1->Photographies1->trigger();
    Form1->Vido1->trigger();
    ASSERT_EQ(watcher.seen.size(), 3U);
    EXPECT_EQ(watcher.seen[0].window, Form2);
    EXPECT_EQ(watcher.seen[1].window, Form3);
    EXPECT_EQ(watcher.seen[2].window, Fvideo);

    // This click returns with the window still open, since a window that is not modal starts no
    // nested loop.
    Form1->Bdetect->click();
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_FALSE(Form5->isModal());
}

TEST_F(MainWindowTest, TheMotionButtonBringsBackAMotionWindowLeftBehindTheMainWindow)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    Form1->Bdetect->click();
    // The window system grants activation asynchronously, so the test waits for each change of
    // active window before taking the next step.
    ASSERT_TRUE(RunEventLoopUntil([] { return QApplication::activeWindow() == Form5; }));
    Form1->activateWindow();
    ASSERT_TRUE(RunEventLoopUntil([] { return QApplication::activeWindow() == Form1; }));
    ASSERT_TRUE(Form5->isVisible()) << "the motion window is open behind the main window";

    // The motion window is already visible here, and showing a visible window again changes
    // nothing; it has to be activated for this check to pass.
    Form1->Bdetect->click();
    EXPECT_TRUE(RunEventLoopUntil([] { return QApplication::activeWindow() == Form5; }));
}

TEST_F(MainWindowTest, AboutShowsItsFourLinesUnderTheApplicationTitle)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    ModalWatcher watcher;
    Form1->Apropos1->trigger();
    ASSERT_EQ(watcher.seen.size(), 1U);
    EXPECT_EQ(watcher.seen[0].title, "TORVELLE");
    const QStringList lines = watcher.seen[0].text.split(QLatin1Char('\n'));
    // Stops the test before the indexing below if lines are missing. The last two lines are
    // checked only through this count.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Acquisition et mise en ligne d'images");
    EXPECT_EQ(lines[1], "à l'aide d'une webcam");
}

// Receives the URLs the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    // Qt calls this slot by its name, given as text to setUrlHandler, so renaming it compiles but
    // breaks the test. The lookup needs Q_OBJECT, and hence the .moc file included at the end.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(MainWindowTest, HelpOpensTheHelpPageOfBaseFolderAndSaysNothingWithoutOne)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    UrlCatcher catcher;
    // The handler is registered for the whole process: while it is set, file URLs reach the
    // catcher instead of opening a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    ModalWatcher watcher;

    Form1->Aide2->trigger();
    EXPECT_TRUE(catcher.opened.empty());
    // The temporary stream is closed at the end of this statement, so the page is complete on disk
    // before the second trigger.
    std::ofstream(folder.File("index.htm")) << "<html></html>";
    Form1->Aide2->trigger();
    // Unregistered ahead of the assertions, because a failed ASSERT leaves the function at once
    // and would leave the handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(catcher.opened.size(), 1U);
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.File("index.htm"))));
    EXPECT_TRUE(watcher.seen.empty()) << "no message either way";
}

TEST_F(MainWindowTest, ClosingDeactivatesTheCameraAndReleasesThePreviousFrame)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    ASSERT_TRUE(Form1->CAM->Actif());
    // Set by hand, as no motion check has run in this test; without a frame in place, the final
    // check would pass even if closing released nothing.
    PreviousFrame = Bitmap(4, 4);
    Form1->close();
    EXPECT_FALSE(Form1->CAM->Actif());
    EXPECT_EQ(CaptureWindow, 0U);
    EXPECT_FALSE(PreviousFrame.has_value()) << "the motion check's frame is released";
}

TEST_F(MainWindowTest, AFrameEventWithoutAUsableFrameLeavesTheViewAlone)
{
    UseDrivers(std::make_shared<TestCameraList>());
    StartProgram();
    Form1->moni->click(); // frozen: no frames come in between
    const QImage before = Form1->IM->Picture();
    // Room for 4 x 4 pixels of three bytes, 48 in all: a full frame for the cases that pass real
    // data.
    std::vector<std::uint8_t> bytes(16 * 3);
    struct Case {
        std::uint8_t* data;
        std::int32_t width;
        std::int32_t height;
        DWORD bytesPerLine;
        DWORD bytesUsed;
    };
    // Each row spoils one value of an otherwise valid 4 x 4 frame: no data, zero width, negative
    // height, a row of 8 bytes where 4 pixels need 12, and 47 bytes used where 4 rows of 12 need
    // 48.
    const Case cases[] = { { nullptr, 4, 4, 12, 48 }, { bytes.data(), 0, 4, 12, 48 },
        { bytes.data(), 4, -4, 12, 48 }, { bytes.data(), 4, 4, 8, 48 }, { bytes.data(), 4, 4, 12, 47 } };
    for (const Case& c : cases) {
        VIDEOHDR header;
        header.lpData = c.data;
        header.biWidth = c.width;
        header.biHeight = c.height;
        header.dwBytesPerLine = c.bytesPerLine;
        header.dwBytesUsed = c.bytesUsed;
        // The handler is called directly, since the test camera does not deliver such headers on
        // request.
        Form1->CAMFrame(Form1->CAM, 0, &header);
        // A QImage's cache key changes when its contents are modified or another image takes its
        // place, so an equal key shows that the picture was not even replaced by an identical one.
        EXPECT_EQ(Form1->IM->Picture().cacheKey(), before.cacheKey());
    }
    // A missing header is a case of its own: the handler has to notice it before reading any
    // field.
    Form1->CAMFrame(Form1->CAM, 0, nullptr);
    EXPECT_EQ(Form1->IM->Picture().cacheKey(), before.cacheKey());
}
} // namespace

#include "MainWindowTest.moc"
