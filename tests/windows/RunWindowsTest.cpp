// Capture runs through the program's own windows under the offscreen
// platform: the start/stop button, the two timers (their handlers are called
// directly, as a tick would), the motion window, with the built-in test
// camera, a real pyftpdlib server and a real network folder.

#include "EventLoop.h"
#include "JournalLines.h"
#include "PyFtpServer.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "TestPeers.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCamera.h"
#include "capture/WindowManager.h"
#include "controls/FolderTree.h"
#include "folders/LinuxShellNamespace.h"
#include "imaging/BitmapFile.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "imaging/photo.h"
#include "run/DateTimeText.h"
#include "run/MotionGate.h"
#include "run/RunCore.h"
#include "run/RunValues.h"
#include "run/Stamp.h"
#include "settings/PathText.h"
#include "windows/FolderChooser.h"
#include "windows/FtpDialog.h"
#include "windows/Journal.h"
#include "windows/MainWindow.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/VideoWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace {
// The tests read the button's caption as the state of the program: one text while no run is going,
// the other during a run.
const QString idle = QStringLiteral("LANCER LA CAPTURE");
const QString running = QStringLiteral("ARRÊTER");

// The built-in test camera at a chosen frame size, behind a plug.
class SizedTestCameraList : public DriverList {
public:
    // The size and the plug are kept rather than used here, since a camera is built afresh in each
    // Open. A null plug is the default for tests that do not unplug anything.
    explicit SizedTestCameraList(FrameSize size, TestCamera::Plug plug = nullptr)
        : size(size)
        , plug(std::move(plug))
    {
    }
    std::string Description() const override { return "test camera"; }
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override
    {
        // The list has one driver, number 0. Another index gets a null camera and the reason in
        // error.
        if (index != 0) {
            error = "no such driver";
            return nullptr;
        }
        auto camera = std::make_unique<TestCamera>(plug);
        // A size the camera refuses ends the Open with SetFrameSize's own reason in error; the
        // half-prepared camera is destroyed with its unique_ptr.
        if (!camera->SetFrameSize(size, error))
            return nullptr;
        return camera;
    }

private:
    FrameSize size;
    TestCamera::Plug plug;
};

// Answers every message box that opens, noting its text; `whileOpen` runs
// inside the box's own message loop before it is closed.
class BoxWatcher {
public:
    // A message box runs its own event loop, so the call that opened it does not return until the
    // box closes. This timer fires inside that loop every 5 ms and closes the box from there. The
    // watcher therefore has to exist before the click or tick that may open one, or the test would
    // hang.
    BoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start();
    }
    QStringList texts;
    std::function<void()> whileOpen;

private:
    void Check()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The handling flag keeps a Check that arrives while whileOpen is still running from
        // noting the same box a second time. The price is that a further box opened by whileOpen
        // would not be answered.
        if (box == nullptr || box->isHidden() || handling)
            return;
        handling = true;
        texts << box->text();
        if (whileOpen)
            whileOpen();
        // Ends the box's message loop, so the click or tick that was blocked on it goes on.
        box->done(QMessageBox::Ok);
        handling = false;
    }
    QTimer timer;
    bool handling = false;
};

// The journal as a list, one entry a line. Splitting an empty text would give one empty entry, so
// an empty journal is answered as an empty list and size() counts real lines.
QStringList JournalLines()
{
    const QString text = Form1->Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class RunWindowsTest : public testing::Test {
protected:
    // The FTP server is shared by the tests of a suite and stopped after the last of them. The
    // parameterized suites inherit this, so each gets a new server the first time it calls
    // Server().
    static void TearDownTestSuite() { server.reset(); }

    void TearDown() override
    {
        // The windows must go here and not with the fixture's members: they are declared before
        // the scratch folder, so they would otherwise outlive it. They also go before the window
        // maker is taken away. PreviousFrame is global and is emptied so that the next test's
        // first motion check has nothing to compare with.
        windows.reset();
        InstallCaptureWindowMaker(nullptr);
        PreviousFrame.reset();
    }

    // Starts the server on first use, so tests without FTP do not start one.
    PyFtpServer& Server()
    {
        if (!server)
            server = std::make_unique<PyFtpServer>();
        return *server;
    }

    // As the program's entry does, over the test camera at the size given;
    // the folder chooser shows the namespace given, the Linux file system
    // without one.
    void StartProgram(FrameSize size = { 320, 240 }, std::shared_ptr<ShellNamespace> shell = nullptr,
        TestCamera::Plug plug = nullptr)
    {
        // The driver list is installed before the windows are built, so that a camera opened
        // during their construction is already the test camera.
        auto drivers = std::make_shared<SizedTestCameraList>(size, std::move(plug));
        InstallCaptureDrivers(drivers);
        if (shell)
            windows.emplace(std::move(shell));
        else
            windows.emplace();
        Form1->show();
        RunEventLoop(30);
    }

    std::optional<ProgramWindows> windows;

    // Every delivery box ticked, into this test's folder on the server and
    // into the network folder; a picture stored at every tick, in a ring of 3.
    void TickEverything(bool serverUp = true)
    {
        // The folder bears the running test's name, which keeps tests apart on the shared server.
        // For a parameterized test that name holds a slash, as in ".../320x240", so mkpath is
        // needed to create both levels.
        const QString folder
            = QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(QString::fromStdString(Server().Root())).mkpath(folder);
        remoteFolder = QString::fromStdString(Server().Root()) + folder + QLatin1Char('/');
        Form2->Eserveur->setText(QStringLiteral("127.0.0.1"));
        Form2->Eident->setText(QString::fromStdString(Server().User()));
        Form2->Epass->setText(QString::fromStdString(Server().Password()));
        Form2->Edossier->setText(QLatin1Char('/') + folder);
        // With serverUp false the settings stay complete but the port has no listener, so the
        // failure is a refused connection and not a missing setting.
        Form1->ftp.setPort(serverUp ? Server().Port() : UnusedLoopbackPort());
        // Eftp and Elan publish image.jpg by FTP and into the network folder; EsFTP and ESLan
        // store the numbered picture and its thumbnail in the same two places.
        Form3->Eftp->setChecked(true);
        Form3->Elan->setChecked(true);
        Form3->EsFTP->setChecked(true);
        Form3->ESLan->setChecked(true);
        Form3->Edossier->setText(share.path());
        // Both periods are 10 seconds, so a stored pair falls due at each picture. With a maximum
        // of 3 the pairs are numbered 1, 2, 3, then 1 again.
        Form3->Eperiode1->setText(QStringLiteral("10"));
        Form3->Eperiode2->setText(QStringLiteral("10"));
        Form3->Emax->setText(QStringLiteral("3"));
        Form3->Evignettes->setText(QStringLiteral("80"));
    }

    // What a stopped or refused run must leave: the start caption in green, both timers stopped,
    // and the button and menu entries that a timed run disables enabled again.
    void ExpectIdle()
    {
        EXPECT_EQ(Form1->lancer->text(), idle);
        EXPECT_EQ(Form1->lancer->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
        EXPECT_FALSE(Form1->Timer1->isActive());
        EXPECT_FALSE(Form1->Timer2->isActive());
        EXPECT_TRUE(Form1->Bdetect->isEnabled());
        EXPECT_TRUE(Form1->FTP1->isEnabled());
        EXPECT_TRUE(Form1->Photographies1->isEnabled());
    }

    // The scratch folder's path already ends with a slash, so the name is simply added; the path
    // of a QTemporaryDir does not, so Shared puts one in.
    QString Work(const QString& name) const { return QString::fromStdString(work.Folder()) + name; }
    QString Remote(const QString& name) const { return remoteFolder + name; }
    QString Shared(const QString& name) const { return share.path() + QLatin1Char('/') + name; }

    static inline std::unique_ptr<PyFtpServer> server;
    // Makes the scratch folder the current one for the whole test, so the image.jpg and image.bmp
    // that the program writes by bare name land there and Work finds them.
    ScratchFolder work { ScratchFolder::CurrentDirectory::ThisFolder };
    QTemporaryDir share;
    QString remoteFolder;
};

// The thumbnail keeps the frame's proportions: 240 x 80 / 320 is 60, and 288 x 80 / 352 is 65.45,
// which becomes 65.
struct SizeCase {
    int width;
    int height;
    int thumbnailHeight; // at a thumbnail width of 80
};

// GoogleTest finds this by argument lookup and prints the case as "352x288" in its messages
// instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height;
}

class TimedRun : public RunWindowsTest, public testing::WithParamInterface<SizeCase> { };

// Follows four ticks through all deliveries, one more than the ring holds, so that the last one
// has to reuse number 1.
TEST_P(TimedRun, PublishesEverywhereKeepsTheRingAndJournalsEachStep)
{
    const SizeCase& c = GetParam();
    const FrameSize size { c.width, c.height };
    const int thumbnailHeight = c.thumbnailHeight;
    StartProgram(size);
    TickEverything();
    Form1->Memo1->appendPlainText(QStringLiteral("earlier line"));

    // The same button starts and stops a run, so the order of clicks matters; this first one
    // starts it and also clears the line added above.
    Form1->lancer->click();
    EXPECT_EQ(Form1->lancer->text(), running);
    EXPECT_EQ(Form1->lancer->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    EXPECT_TRUE(Form1->Timer1->isActive());
    EXPECT_EQ(Form1->Timer1->interval(), 10000);
    EXPECT_FALSE(Form1->Timer2->isActive());
    EXPECT_FALSE(Form1->Bdetect->isEnabled());
    EXPECT_FALSE(Form1->FTP1->isEnabled());
    EXPECT_FALSE(Form1->Photographies1->isEnabled());
    EXPECT_TRUE(JournalLines().isEmpty()) << "a run starts with an empty journal";

    QByteArray fourth;
    QStringList dateLines;
    for (int tick = 1; tick <= 4; ++tick) {
        // The tick writes the time itself, so the clock is read on both sides of it. If the text
        // changes during the tick, the line must match one of the two readings.
        const QString before = DateTimeTextNow();
        Form1->Timer1Timer();
        const QString after = DateTimeTextNow();
        const QStringList lines = JournalLines().mid((tick - 1) * 6);
        ASSERT_EQ(lines.size(), 6) << JournalLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0] == before || lines[0] == after) << lines[0].toStdString();
        EXPECT_EQ(lines.mid(1),
            QStringList({ acquired, sentByFtp, copiedToShare, pairSentByFtp, pairCopiedToShare }));
        RunEventLoop(10); // the camera moves on
    }
    // After the loop image.jpg is the fourth picture. The two published copies and the two stored
    // as number 1 must hold the same bytes, which a leftover from the first tick would not.
    fourth = ReadBytes(Work("image.jpg"));
    ASSERT_FALSE(fourth.isEmpty());
    EXPECT_EQ(ReadBytes(Remote("image.jpg")), fourth);
    EXPECT_EQ(ReadBytes(Shared("image.jpg")), fourth);
    EXPECT_EQ(ReadBytes(Remote("image_0001.jpg")), fourth) << "the fourth pair took number 1 again";
    EXPECT_EQ(ReadBytes(Shared("image_0001.jpg")), fourth);
    for (const char* name : { "image_0002.jpg", "vimage_0002.jpg", "image_0003.jpg", "vimage_0003.jpg" }) {
        EXPECT_TRUE(QFileInfo::exists(Remote(name))) << name;
        EXPECT_TRUE(QFileInfo::exists(Shared(name))) << name;
    }
    // A ring of 3 that failed to turn over would show itself as a number 4.
    EXPECT_FALSE(QFileInfo::exists(Remote("image_0004.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Shared("image_0004.jpg")));

    const PnmPicture picture = DecodeWithDjpeg(Work("image.jpg"));
    EXPECT_EQ(picture.width, size.width);
    EXPECT_EQ(picture.height, size.height);
    // This thumbnail was written at the first tick and replaced at the fourth, with its picture.
    const PnmPicture thumbnail = DecodeWithDjpeg(Remote("vimage_0001.jpg"));
    EXPECT_EQ(thumbnail.width, 80);
    EXPECT_EQ(thumbnail.height, thumbnailHeight);
    EXPECT_EQ(ReadBitmapFile(Work("image.bmp").toStdString()).width, size.width);

    Form1->lancer->click();
    ExpectIdle();
    EXPECT_EQ(JournalLines().size(), 24) << "the journal keeps its lines after a stop";
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, TimedRun,
    testing::Values(SizeCase { 320, 240, 60 }, SizeCase { 352, 288, 65 }),
    [](const testing::TestParamInfo<SizeCase>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// The ring restarts with each run: after two pairs, a new run stores number 1 and not number 3.
TEST_F(RunWindowsTest, StoppingAndStartingAgainClearsTheJournalAndRestartsTheRing)
{
    StartProgram();
    Form3->ESLan->setChecked(true);
    Form3->Edossier->setText(share.path());
    // The picture period is left at its starting value, which is also 10 seconds, so each tick
    // stores a pair.
    Form3->Eperiode2->setText(QStringLiteral("10"));
    Form1->lancer->click();
    Form1->Timer1Timer();
    Form1->Timer1Timer();
    EXPECT_TRUE(QFileInfo::exists(Shared("image_0002.jpg")));
    Form1->lancer->click();
    // Removed between the runs, so that finding it later proves the second run wrote it.
    QFile::remove(Shared("image_0001.jpg"));

    Form1->lancer->click();
    EXPECT_TRUE(JournalLines().isEmpty());
    Form1->Timer1Timer();
    EXPECT_TRUE(QFileInfo::exists(Shared("image_0001.jpg"))) << "the next pair is number 1 again";
    // The date line is compared with itself, as its text is not known. The list still fixes the
    // length: three lines, from one tick.
    EXPECT_EQ(JournalLines(), QStringList({ JournalLines().value(0), acquired, pairCopiedToShare }));
}

// The network folder chosen in the chooser's tree, its name not UTF-8
// (Latin-1 "café"): the copies of a tick reach that very folder.
TEST_F(RunWindowsTest, ANetworkFolderChosenInTheTreeGetsTheCopiesUnderItsExactName)
{
    // The path is kept as bytes. The lone byte E9 is not valid UTF-8, so an ordinary QString
    // conversion would lose it; PathText carries it through the tree and the edit field and back.
    const QByteArray network = QFile::encodeName(share.path()) + "/caf\xE9";
    ASSERT_EQ(::mkdir(network.constData(), 0755), 0);
    LinuxShellPlaces places;
    // Makes the share the desktop of the tree, so that the new folder can be found in it.
    places.desktopFolder = QFile::encodeName(share.path());
    StartProgram({ 320, 240 }, std::make_shared<LinuxShellNamespace>(places));
    Form3->Elan->setChecked(true);
    Form3->ESLan->setChecked(true);
    Form3->Eperiode2->setText(QStringLiteral("10"));
    // Queued before the click on Bdossier, because that click opens the chooser and does not
    // return until it closes. The lambda runs inside the chooser's own event loop.
    QTimer::singleShot(0, Form4, [&] {
        TTreeNode* node = Form4->FT->LocatePath(PathText::FromBytes(network), false);
        EXPECT_NE(node, nullptr);
        // A missing node is reported but the button is clicked all the same: leaving here would
        // keep the chooser open and hang the test.
        if (node != nullptr)
            node->setSelected(true);
        Form4->BitBtn1->click();
    });
    Form3->Bdossier->click();
    ASSERT_EQ(PathText::ToBytes(Form3->Edossier->text()), network);

    Form1->lancer->click();
    Form1->Timer1Timer();
    Form1->lancer->click();
    EXPECT_EQ(JournalLines().mid(1), QStringList({ acquired, copiedToShare, pairCopiedToShare }));
    // Given a std::string, ReadBytes answers a vector; the QString overload used elsewhere answers
    // a QByteArray. The std::string form takes the folder's bytes unchanged.
    const std::vector<std::uint8_t> picture = ReadBytes(Work("image.jpg").toStdString());
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(ReadBytes(network.toStdString() + "/image.jpg"), picture);
    EXPECT_EQ(ReadBytes(network.toStdString() + "/image_0001.jpg"), picture);
    EXPECT_FALSE(ReadBytes(network.toStdString() + "/vimage_0001.jpg").empty());
}

// Walks one motion run through a first check, a check below the threshold, and a check after the
// motion window is closed and its threshold lowered.
TEST_F(RunWindowsTest, AMotionRunShowsTheMotionWindowAndFollowsItsTrackBars)
{
    StartProgram();
    Form3->Emouv->setChecked(true);
    // Hidden first, so that finding it visible after the click shows that the run opened it.
    Form5->hide();

    Form1->lancer->click();
    EXPECT_EQ(Form1->lancer->text(), running);
    EXPECT_TRUE(Form1->Timer2->isActive());
    EXPECT_EQ(Form1->Timer2->interval(), 100);
    EXPECT_FALSE(Form1->Timer1->isActive());
    EXPECT_EQ(Form1->Timer1->interval(), 10000) << "set in either mode";
    EXPECT_TRUE(Form1->Bdetect->isEnabled());
    EXPECT_TRUE(Form5->isVisible());
    // From here the test runs the ticks itself: a tick of the real timer while
    // the event loop turns (on a slow machine) would add pictures of its own.
    Form1->Timer2->stop();

    // The program's first check has no previous frame: a full bar and a picture.
    Form1->Timer2Timer();
    // The two journal lines are the date and the acquisition; no delivery is ticked in this test.
    EXPECT_EQ(Form5->PB->value(), 100);
    EXPECT_EQ(JournalLines().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(Work("image.jpg")));

    // The subject moves little between two checks: below 50 %, no picture.
    QFile::remove(Work("image.jpg"));
    RunEventLoop(10);
    Form1->Timer2Timer();
    EXPECT_LT(Form5->PB->value(), 50);
    // A check below the threshold leaves the journal alone, without even a date line.
    EXPECT_EQ(JournalLines().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(Work("image.jpg")));

    // Closing the motion window does not stop the run; its threshold still counts.
    Form5->close();
    // At a threshold of 0 a small movement like the one just ignored is enough, so the next check
    // takes a picture and adds its two lines, making four.
    Form5->Tseuil->setValue(0);
    RunEventLoop(10);
    Form1->Timer2Timer();
    EXPECT_EQ(JournalLines().size(), 4);
    EXPECT_TRUE(QFileInfo::exists(Work("image.jpg")));
    EXPECT_EQ(Form1->lancer->text(), running);

    Form1->Timer2->start(); // as the run left it, for the stop to stop it
    Form1->lancer->click();
    ExpectIdle();
    ASSERT_TRUE(PreviousFrame.has_value()) << "kept after the run for the next one";
    EXPECT_EQ(PreviousFrame->width, 320);
}

// One reason to refuse a start. The field journalCleared tells the two stages apart: a missing
// webcam is refused before the journal is emptied, a bad period after it.
struct RefusalCase {
    const char* name;
    bool webcam;
    const char* periode1;
    const char* message;
    bool journalCleared;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class Refusal : public RunWindowsTest, public testing::WithParamInterface<RefusalCase> { };

TEST_P(Refusal, LeavesTheProgramIdleWithItsMenus)
{
    const RefusalCase& c = GetParam();
    StartProgram();
    const bool detected = WebcamDetected;
    // WebcamDetected is global. It is changed once the program is up, and put back at the end so
    // that later tests do not inherit it.
    WebcamDetected = c.webcam;
    Form3->Eperiode1->setText(QString::fromUtf8(c.periode1));
    Form1->Memo1->appendPlainText(QStringLiteral("earlier line"));
    BoxWatcher boxes;

    Form1->lancer->click();
    // The loop turns a little longer after the click so that a second box would be noted too; the
    // comparison below asks for exactly one.
    RunEventLoop(20);

    EXPECT_EQ(boxes.texts, QStringList { QString::fromUtf8(c.message) });
    ExpectIdle();
    EXPECT_EQ(JournalLines().isEmpty(), c.journalCleared);
    WebcamDetected = detected;
}

// The last period is a valid number but too long for a timer: 3,000,000 seconds are 3,000,000,000
// ms, beyond the 2,147,483,647 that an int holds.
INSTANTIATE_TEST_SUITE_P(RunStart, Refusal,
    testing::Values(RefusalCase { "NoWebcam", false, "10", "ATTENTION ! Pas de webcam détectée !", false },
        RefusalCase { "ZeroPeriod", true, "0", "Erreurs dans les paramètres photo !", true },
        RefusalCase { "NoNumber", true, "abc", "Erreurs dans les paramètres photo !", true },
        RefusalCase { "NegativePeriod", true, "-5", "Erreurs dans les paramètres photo !", true },
        RefusalCase { "PeriodBeyondTheTimer", true, "3000000", "Erreurs dans les paramètres photo !", true }),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(RunWindowsTest, AStopIsHonouredWhenTheWebcamWasLostDuringTheRun)
{
    StartProgram();
    Form1->lancer->click();
    ASSERT_EQ(Form1->lancer->text(), running);
    // Without a webcam a start is refused with a box. The same button must still stop a run
    // already going, so the second click has to end it with no box.
    WebcamDetected = false;
    BoxWatcher boxes;
    Form1->lancer->click();
    RunEventLoop(20);
    EXPECT_TRUE(boxes.texts.isEmpty());
    ExpectIdle();
}

TEST_F(RunWindowsTest, AFailingTickShowsOneBoxKeepsTheTimerAndDropsTicksMeanwhile)
{
    StartProgram();
    TickEverything(false);
    // Without the outbox: the failed upload of image.jpg ends the tick.
    Form3->Erattrapage->setChecked(false);
    Form1->lancer->click();
    BoxWatcher boxes;
    int journalLinesWhileOpen = -1;
    // Both handlers are called while the first error box is still open. If they were not dropped,
    // the failed tick would open a box of its own that the busy watcher does not close.
    boxes.whileOpen = [&] {
        // Ticks that fall due while the box is open are dropped.
        Form1->Timer1Timer();
        Form1->Timer2Timer();
        journalLinesWhileOpen = static_cast<int>(JournalLines().size());
    };

    Form1->Timer1Timer();

    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Socket Error # "))) << boxes.texts[0].toStdString();
    // The date and the acquisition of the first tick; the two nested calls added nothing.
    EXPECT_EQ(journalLinesWhileOpen, 2);
    EXPECT_EQ(JournalLines().mid(1), QStringList { acquired });
    EXPECT_TRUE(Form1->Timer1->isActive()) << "an error does not stop the run";
    EXPECT_EQ(CaptureRun.StoreNumber, 0) << "the upload of image.jpg failed before the storage step";

    // The next tick starts afresh once the box is gone.
    boxes.whileOpen = nullptr;
    Form1->Timer1Timer();
    EXPECT_EQ(boxes.texts.size(), 2);
    // Two lines for each of the two failed ticks, so the guard that dropped the nested ones was
    // lifted when the box closed.
    EXPECT_EQ(JournalLines().size(), 4);
}

// With the outbox ("Rattrapage", ticked from the start): the server down, the
// tick still copies the picture and its pair into the network folder, one box
// a tick; the main window says how many pairs wait, and nothing once the
// server is back and has them.
TEST_F(RunWindowsTest, TheMainWindowSaysHowManyPairsWaitForTheServer)
{
    StartProgram();
    TickEverything(false);
    EXPECT_TRUE(Form3->Erattrapage->isChecked()) << "on from the start";
    EXPECT_EQ(Form1->Lattente->text(), QString());
    Form1->lancer->click();
    BoxWatcher boxes;
    for (int tick = 1; tick <= 2; ++tick) {
        Form1->Timer1Timer();
        ASSERT_EQ(boxes.texts.size(), tick);
        EXPECT_EQ(JournalLines().mid(1 + (tick - 1) * 4, 3),
            QStringList({ acquired, copiedToShare, pairCopiedToShare }));
        EXPECT_EQ(Form1->Lattente->text(), QStringLiteral("En attente : %1").arg(tick));
        EXPECT_TRUE(Form1->Lattente->isVisible());
        RunEventLoop(10); // the camera moves on
    }

    // The server comes back in the middle of the run, without a stop. The next tick sends the
    // waiting pairs, oldest first, and their lines end the journal.
    Form1->ftp.setPort(Server().Port());
    Form1->Timer1Timer();
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(JournalLines().mid(JournalLines().size() - 2),
        QStringList({ QStringLiteral(" - Image image_0001.jpg rattrapée par ftp."),
            QStringLiteral(" - Image image_0002.jpg rattrapée par ftp.") }));
    EXPECT_EQ(Form1->Lattente->text(), QString());
    // The third tick stored its pair as number 3, within the ring of 3, so the local files 1 and 2
    // are still the pictures that had to wait and can be compared with what the server received.
    for (const char* name : { "image_0001.jpg", "vimage_0001.jpg", "image_0002.jpg", "vimage_0002.jpg" })
        EXPECT_EQ(ReadBytes(Remote(QString::fromLatin1(name))), ReadBytes(Work(QString::fromLatin1(name))))
            << name;
    Form1->lancer->click();
}

struct PassiveCase {
    const char* name;
    bool passiveTicked; // "Mode passif"
    bool journaled; // "Mode passif utilisé pour 127.0.0.1" at the first delivery of each run
};

void PrintTo(const PassiveCase& c, std::ostream* out)
{
    *out << c.name;
}

class PassiveRun : public RunWindowsTest, public testing::WithParamInterface<PassiveCase> { };

// A server that refuses PORT, as one does that sees the client's connection
// come from another address than the one PORT names (a router between them).
TEST_P(PassiveRun, AServerRefusingPortGetsEveryPictureAndTheJournalSaysSoOncePerRun)
{
    const PassiveCase& c = GetParam();
    // A server of this test's own, since the shared one accepts active mode. The settings are
    // filled in by hand because TickEverything would point them at the shared server.
    const PyFtpServer refusing({ .activeMode = PyFtpOptions::ActiveMode::Refused });
    ASSERT_NE(refusing.Port(), 0);
    StartProgram();
    Form2->Eserveur->setText(QStringLiteral("127.0.0.1"));
    Form2->Eident->setText(QString::fromStdString(refusing.User()));
    Form2->Epass->setText(QString::fromStdString(refusing.Password()));
    Form2->Edossier->setText(QStringLiteral("/"));
    Form2->Epassif->setChecked(c.passiveTicked);
    Form1->ftp.setPort(refusing.Port());
    Form3->Eftp->setChecked(true);
    Form3->EsFTP->setChecked(true);
    Form3->Eperiode1->setText(QStringLiteral("10"));
    Form3->Eperiode2->setText(QStringLiteral("10"));
    const QString passiveLine = QStringLiteral("Mode passif utilisé pour 127.0.0.1");
    // The line expected between the acquisition and the first delivery, or nothing when passive
    // mode was asked for from the start and there is no change to report.
    const QStringList told = c.journaled ? QStringList { passiveLine } : QStringList();

    // Two runs of two ticks each: the first tick of a run may journal the change to passive mode,
    // the second must not.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        BoxWatcher boxes;
        Form1->lancer->click();
        Form1->Timer1Timer();
        EXPECT_EQ(JournalLines().mid(1),
            QStringList { acquired } + told + QStringList({ sentByFtp, pairSentByFtp }));
        const QByteArray first = ReadBytes(Work("image.jpg"));
        EXPECT_EQ(ReadBytes(QString::fromStdString(refusing.Root() + "image.jpg")), first);
        EXPECT_EQ(ReadBytes(QString::fromStdString(refusing.Root() + "image_0001.jpg")), first);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(refusing.Root() + "vimage_0001.jpg")));

        RunEventLoop(10); // the camera moves on
        // The count before the second tick, five lines with the passive line and four without. One
        // more is skipped for the date.
        const auto secondTick = JournalLines().size();
        Form1->Timer1Timer();
        EXPECT_EQ(JournalLines().mid(secondTick + 1), QStringList({ acquired, sentByFtp, pairSentByFtp }))
            << "once per run: " << JournalLines().join(QLatin1Char('|')).toStdString();
        // The second tick has stored number 2, and image.jpg is now that same picture.
        EXPECT_EQ(ReadBytes(QString::fromStdString(refusing.Root() + "image_0002.jpg")),
            ReadBytes(Work("image.jpg")));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();

        // The stop forgets the server: the next run tries active mode again, as
        // the settings ask, and says so again.
        Form1->lancer->click();
        ExpectIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, PassiveRun,
    testing::Values(
        PassiveCase { "ActiveAsTheSettingsAsk", false, true }, PassiveCase { "PassiveTicked", true, false }),
    [](const testing::TestParamInfo<PassiveCase>& info) { return std::string(info.param.name); });

// A webcam lost during a run: the journal says so once, the ticks meanwhile
// publish nothing and show one box between them, and when the webcam is back
// the journal says so and the run takes pictures again.
TEST_F(RunWindowsTest, ALostWebcamIsJournaledItsTicksFailWithOneBoxAndItsReturnResumesTheRun)
{
    // The camera asks the plug for as long as the windows live, and those go in TearDown, after
    // this function's locals. The lambda therefore shares ownership of the flag instead of holding
    // a reference.
    auto plugged = std::make_shared<bool>(true);
    StartProgram({ 320, 240 }, nullptr, [plugged] { return *plugged; });
    Form3->Elan->setChecked(true);
    Form3->Edossier->setText(share.path());
    Form1->lancer->click();
    Form1->Timer1Timer();
    ASSERT_EQ(JournalLines().mid(1), QStringList({ acquired, copiedToShare }));
    const QByteArray published = ReadBytes(Shared("image.jpg"));
    const QByteArray written = ReadBytes(Work("image.jpg"));
    const QString lostLine = QStringLiteral("Webcam perdue : Caméra de test Torvelle débranchée");
    BoxWatcher boxes;

    // The second absence shows that the return cleared the state of the first: the loss is
    // journaled again and gets one box of its own.
    for (int absence = 0; absence < 2; ++absence) {
        SCOPED_TRACE(absence == 0 ? "first absence" : "second absence");
        *plugged = false;
        // Waits for the line itself, with a limit of 100 turns, so a fast machine does not wait in
        // full and a missing line fails at the ASSERT below.
        for (int wait = 0; wait < 100 && JournalLines().last() != lostLine; ++wait)
            RunEventLoop(10); // the preview finds out
        ASSERT_EQ(JournalLines().last(), lostLine);
        const int lines = static_cast<int>(JournalLines().size());
        const int boxesBefore = static_cast<int>(boxes.texts.size());
        // Four ticks for one box: the first failure is shown, the next three are silent.
        for (int tick = 0; tick < 4; ++tick) {
            Form1->Timer1Timer();
            RunEventLoop(20);
        }
        EXPECT_EQ(JournalLines().size(), lines) << "nothing taken while the webcam is away";
        ASSERT_EQ(boxes.texts.size(), boxesBefore + 1) << "one box for the whole absence";
        std::string missingFileError; // what reading it says, by the name the tick uses
        try {
            ReadBitmapFile("image.bmp");
        } catch (const std::exception& error) {
            missingFileError = error.what();
        }
        // The box carries the error of reading the absent image.bmp. The expected text is taken
        // from the same reading, so this test does not fix its wording.
        EXPECT_EQ(boxes.texts.last().toStdString(), missingFileError);
        EXPECT_FALSE(QFileInfo::exists(Work("image.bmp"))) << "no frame from before the loss is left";
        // Checked in the first absence only: by the second, the tick after the webcam's return has
        // replaced both files.
        if (absence == 0) {
            EXPECT_EQ(ReadBytes(Shared("image.jpg")), published) << "no stale picture published";
            EXPECT_EQ(ReadBytes(Work("image.jpg")), written);
        }
        EXPECT_TRUE(Form1->Timer1->isActive()) << "the run goes on";

        // The run looks for the webcam every RunCore::CameraRetryMs by itself.
        EXPECT_TRUE(Form1->Run().CameraRetryTimer().isActive());
        *plugged = true;
        // A longer limit than for the loss, because the run looks for the webcam at intervals and
        // this has to outlast one of them.
        for (int wait = 0; wait < 1000 && JournalLines().last() != QStringLiteral("Webcam retrouvée"); ++wait)
            RunEventLoop(10);
        ASSERT_EQ(JournalLines().last(), QStringLiteral("Webcam retrouvée"));
        EXPECT_FALSE(Form1->Run().CameraRetryTimer().isActive());
        Form1->Timer1Timer();
        // The entry at index lines is the webcam's return and the next one is the tick's date, so
        // the two deliveries start at lines + 2.
        EXPECT_EQ(JournalLines().mid(lines + 2), QStringList({ acquired, copiedToShare }));
        EXPECT_EQ(boxes.texts.size(), boxesBefore + 1);
        EXPECT_NE(ReadBytes(Shared("image.jpg")), published) << "a new picture";
        EXPECT_TRUE(QFileInfo::exists(Work("image.bmp")));
    }
    Form1->lancer->click();
}

// Copies the encoder's vector into the type ReadBytes gives for a QString, so that the two can be
// compared.
QByteArray Bytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A tick works on the frame the camera handed over without reading image.bmp
// back: the comparison, the stamp and the thumbnail see exactly the pixels of
// the image.bmp it wrote.
TEST_F(RunWindowsTest, TicksWorkOnThePixelsThatImageBmpHolds)
{
    StartProgram({ 352, 288 });
    Form3->ESLan->setChecked(true);
    Form3->Edossier->setText(share.path());
    Form3->Eperiode2->setText(QStringLiteral("10"));
    Form3->Emax->setText(QStringLiteral("0"));
    Form3->Evignettes->setText(QStringLiteral("80"));
    Form3->Emouv->setChecked(true);
    Form1->lancer->click();
    Form1->Timer2->stop();
    for (int check = 0; check < 3; ++check) {
        // Copied before the check, because the check replaces PreviousFrame with the frame it has
        // just taken. It is empty in the first pass, which then has no difference to recompute.
        const std::optional<Bitmap> before = PreviousFrame;
        Form1->Timer2Timer();
        ASSERT_TRUE(PreviousFrame.has_value());
        const Bitmap file = ReadBitmapFile(Work("image.bmp").toStdString());
        EXPECT_TRUE(PreviousFrame->pixels == file.pixels) << "check " << check;
        if (before) {
            // CompareFrames is given copies, so the frames used for the check stay as they were.
            // The slider counts the other way from the argument: a sensitivity of 64 is passed as
            // 191.
            Bitmap previous = *before;
            Bitmap current = file;
            EXPECT_EQ(Form5->PB->value(), CompareFrames(previous, current, 255 - Form5->Sensitivity()));
        }
        RunEventLoop(10); // the camera moves on
    }
    Form1->Timer2->start();
    Form1->lancer->click();

    // A timed tick, whose stamp's text is known when the clock reads the same
    // before and after it.
    Form3->Emouv->setChecked(false);
    Form1->lancer->click();
    QString stampText;
    // The clock text may change during a tick, and then it is not known which one was stamped.
    // Such an attempt is dropped and another tick made, up to five; the loop ends on the accepted
    // tick, so the files read below are its own.
    for (int attempt = 0; attempt < 5 && stampText.isEmpty(); ++attempt) {
        const QString before = DateTimeTextNow();
        Form1->Timer1Timer();
        if (DateTimeTextNow() == before)
            stampText = before;
    }
    Form1->lancer->click();
    ASSERT_FALSE(stampText.isEmpty());
    const Bitmap file = ReadBitmapFile(Work("image.bmp").toStdString());
    // The stamp goes on a copy: the thumbnail below is made from the unstamped frame.
    Bitmap stamped = file;
    DrawStamp(stamped, stampText);
    // The picture is encoded at the quality of the dialog's slider, the thumbnail at a fixed 85.
    // Equal bytes mean that the pixels before encoding were those of image.bmp.
    EXPECT_TRUE(ReadBytes(Work("image.jpg")) == Bytes(EncodeJpeg(stamped, Form3->TB->value())));
    Bitmap thumbnail = file;
    ResampleBitmap(thumbnail, 80, 65);
    EXPECT_TRUE(ReadBytes(Work(QString::fromStdString(NumberedName("vimage_", CaptureRun.StoreNumber))))
        == Bytes(EncodeJpeg(thumbnail, 85)));
}

TEST_F(RunWindowsTest, TheManualSnapshotWritesThePictureOnly)
{
    StartProgram();
    Form1->moni->click();
    // A click on a disabled button does nothing in Qt, so this stops the test here rather than at
    // a missing file.
    ASSERT_TRUE(Form1->clic->isEnabled());
    Form1->Memo1->appendPlainText(QStringLiteral("earlier line"));
    // A value other than 0, so that a snapshot which reset the number would be noticed as well as
    // one which advanced it.
    CaptureRun.StoreNumber = 2;

    Form1->clic->click();

    EXPECT_EQ(DecodeWithDjpeg(Work("image.jpg")).width, 320);
    EXPECT_TRUE(QFileInfo::exists(Work("image.bmp")));
    EXPECT_EQ(JournalLines(), QStringList { QStringLiteral("earlier line") });
    EXPECT_EQ(CaptureRun.StoreNumber, 2);
}

TEST_F(RunWindowsTest, TheJournalKeepsItsNewestLinesOnly)
{
    StartProgram();
    QStringList full;
    for (int line = 0; line < JournalMaxLines; ++line)
        full << QString::number(line);
    // One call with many lines fills the journal exactly to its limit, each line becoming a block
    // of its own.
    AppendJournalLine(full.join(QLatin1Char('\n')));
    EXPECT_EQ(Form1->Memo1->blockCount(), JournalMaxLines);
    // Five lines too many push out "0" to "4", so the oldest left is "5" and the newest is the
    // limit plus 4.
    for (int line = JournalMaxLines; line < JournalMaxLines + 5; ++line)
        AppendJournalLine(QString::number(line));
    EXPECT_EQ(Form1->Memo1->blockCount(), JournalMaxLines);
    EXPECT_EQ(Form1->Memo1->document()->firstBlock().text(), QStringLiteral("5"));
    EXPECT_EQ(Form1->Memo1->document()->lastBlock().text(), QString::number(JournalMaxLines + 4));
}

// The other tests call the handlers directly; this one shows that the timers are connected to
// them.
TEST_F(RunWindowsTest, TheTimersRunTheTicks)
{
    StartProgram();
    for (const bool motion : { false, true }) {
        Form3->Emouv->setChecked(motion);
        Form1->lancer->click();
        QTimer* timer = motion ? Form1->Timer2 : Form1->Timer1;
        ASSERT_TRUE(timer->isActive());
        // Changing the interval of an active QTimer restarts it with the new period, so the tick
        // comes almost at once.
        timer->setInterval(1); // instead of waiting for a real period
        // Each start empties the journal, so in the second pass too the first line means that this
        // mode's timer has ticked.
        for (int wait = 0; wait < 500 && JournalLines().isEmpty(); ++wait)
            RunEventLoop(10);
        Form1->lancer->click();
        // value() gives an empty string when the line is missing, so a run without a tick fails
        // the comparison instead of stopping the program.
        EXPECT_EQ(JournalLines().value(1), acquired) << (motion ? "motion" : "timed");
    }
}

TEST_F(RunWindowsTest, TheMotionWindowHasItsControlsAndLabels)
{
    StartProgram();
    EXPECT_EQ(Form5->windowTitle(), QStringLiteral("Détection mouvement"));
    EXPECT_EQ(Form5->size(), QSize(288, 134));
    EXPECT_EQ(Form5->PB->value(), 50);
    EXPECT_EQ(Form5->Tseuil->value(), 50);
    EXPECT_EQ(Form5->Tsensibilite->value(), 64);
    EXPECT_EQ(Form5->Tseuil->maximum(), 100);
    EXPECT_EQ(Form5->Tsensibilite->maximum(), 255);
    EXPECT_EQ(Form5->Tseuil->pageStep(), 10);
    EXPECT_EQ(Form5->Tsensibilite->pageStep(), 16);
    EXPECT_EQ(Form5->Label2->text(), QStringLiteral("Seuil = 50%"));
    EXPECT_EQ(Form5->Label3->text(), QStringLiteral("Sensibilité = 64"));
    EXPECT_EQ(Form5->Label2->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // Moving a track bar updates its label and the value that a motion check reads, with no
    // further step to confirm it.
    Form5->Tseuil->setValue(73);
    Form5->Tsensibilite->setValue(255);
    EXPECT_EQ(Form5->Label2->text(), QStringLiteral("Seuil = 73%"));
    EXPECT_EQ(Form5->Label3->text(), QStringLiteral("Sensibilité = 255"));
    EXPECT_EQ(Form5->Threshold(), 73);
    EXPECT_EQ(Form5->Sensitivity(), 255);

    // QProgressBar ignores a value outside its range and keeps the old one, so a difference of 101
    // or -1 must be brought to 100 or 0 before it is set.
    for (const auto& [difference, shown] :
        { std::pair { 101, 100 }, std::pair { -1, 0 }, std::pair { 37, 37 } }) {
        Form5->ShowDifference(difference);
        EXPECT_EQ(Form5->PB->value(), shown) << difference;
    }

    // Outside a run the button opens the same window, and closing it keeps the threshold of 73 for
    // the next run.
    Form1->Bdetect->click();
    EXPECT_TRUE(Form5->isVisible());
    Form5->close();
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_EQ(Form5->Tseuil->value(), 73) << "closing only hides it";
}
} // namespace
