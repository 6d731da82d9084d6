// Capture runs through the program's own windows over a UVC webcam simulated
// below libv4l2 (SimulatedWebcam), reached as the program reaches a webcam
// named by --camera: the system's V4L2 calls through libv4l2, frames converted
// by libv4lconvert. A run at 1920 x 1080 chosen in the driver's format dialog,
// and a webcam pulled out during a run and plugged in again.

#include "EventLoop.h"
#include "JournalLines.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "SimulatedWebcam.h"
#include "StandardErrorCapture.h"
#include "TestPeers.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/V4l2DriverList.h"
#include "controls/DriverFormatDialog.h"
#include "imaging/BitmapFile.h"
#include "run/MotionGate.h"
#include "windows/MainWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"

#include <QRegularExpression>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {
QStringList JournalLines()
{
    const QString text = Form1->Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// How far the frame's grey pixels are from the pattern's, on average.
double MeanGreyError(const Bitmap& frame, int shift)
{
    return SimulatedWebcam::PatternError(
        frame.width, frame.height,
        [&](int x, int y) {
            const std::uint8_t* pixel = frame.ScanLine(y) + x * 3;
            return (pixel[0] + pixel[1] + pixel[2]) / 3;
        },
        shift);
}

// Closes every message box that opens during its life (a tick without a
// frame shows one), counting them.
class BoxCloser {
public:
    BoxCloser()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++closed;
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
    int closed = 0;

private:
    QTimer timer;
};

class WebcamRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SimulatedWebcam::InstallPlugin(), "") << "the simulated webcam needs its libv4l2 plugin";
        webcam.emplace(nodes.Path().string() + "/video0",
            [this](int width, int height) { return SimulatedWebcam::Pattern(width, height, shift); });
        // As the program's entry does for --camera=<the node>.
        InstallCaptureDrivers(V4l2DriverList::Device(webcam->Path()));
        windows.emplace();
        Form1->show();
        ASSERT_TRUE(RunEventLoopUntil([] { return WebcamDetected; }));
        Form3->Elan->setChecked(true);
        Form3->Edossier->setText(share.path());
        Form3->Eperiode1->setText(QStringLiteral("10"));
    }

    void TearDown() override
    {
        windows.reset();
        InstallCaptureWindowMaker(nullptr);
        PreviousFrame.reset();
    }

    QString Work(const char* name) const { return QString::fromStdString(work.File(name)); }
    QString Shared(const char* name) const { return share.filePath(QString::fromUtf8(name)); }

    int shift = 40;
    ScratchFolder work { ScratchFolder::CurrentDirectory::ThisFolder };
    ScratchFolder nodes;
    QTemporaryDir share;
    std::optional<SimulatedWebcam> webcam;
    std::optional<ProgramWindows> windows;
};

TEST_F(WebcamRunTest, ARunAt1920x1080ChosenInTheFormatDialogTakesPicturesAtThatSize)
{
    // "FORMAT IMAGE" opens the driver's dialog, modal: the size is chosen
    // from inside its own loop.
    bool chosen = false;
    QTimer chooser;
    chooser.setInterval(5);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<DriverFormatDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || chosen)
            return;
        const QList<QListWidgetItem*> items
            = dialog->Sizes->findItems(QStringLiteral("1920 x 1080"), Qt::MatchExactly);
        if (items.size() == 1) {
            dialog->Sizes->setCurrentItem(items.front());
            chosen = true;
        }
        dialog->accept();
    });
    chooser.start();
    Form3->Button3->click();
    chooser.stop();
    ASSERT_TRUE(chosen) << "the dialog offers 1920 x 1080";
    ASSERT_TRUE(webcam->StreamedMode().has_value());
    EXPECT_EQ(webcam->StreamedMode()->width, 1920u);

    Form1->lancer->click();
    Form1->Timer1Timer();
    EXPECT_EQ(JournalLines().mid(1), QStringList({ acquired, copiedToShare }));
    const Bitmap frame = ReadBitmapFile(Work("image.bmp").toStdString());
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    EXPECT_LT(MeanGreyError(frame, shift), 2.0) << "the picture the webcam saw, within JPEG's error";
    const PnmPicture published = DecodeWithDjpeg(Shared("image.jpg"));
    EXPECT_EQ(published.width, 1920);
    EXPECT_EQ(published.height, 1080);
    Form1->lancer->click();
}

// The preview finds the loss, the journal says it once; while the webcam is
// away (looked for every 2 s, quietly: nothing from libv4l2 on standard
// error) a tick publishes nothing; plugged in again, seeing something else,
// it is found by the window's own looking, the journal says so once and the
// next tick publishes what it sees now.
TEST_F(WebcamRunTest, AWebcamPulledOutDuringARunIsJournaledOnceLookedForQuietlyAndFoundAgain)
{
    Form1->lancer->click();
    Form1->Timer1Timer();
    ASSERT_EQ(JournalLines().mid(1), QStringList({ acquired, copiedToShare }));
    const QByteArray before = ReadBytes(Shared("image.jpg"));
    ASSERT_FALSE(before.isEmpty());
    // The call that meets the unplugged webcam is the dequeue or, when it
    // came out between the two, the queueing of the buffer again.
    const QRegularExpression lostLine(QStringLiteral(
        "^Webcam perdue : Webcam simulée ne répond plus \\((lecture|remise en file) : No such device\\)$"));
    QString lost;
    const QString found = QStringLiteral("Webcam retrouvée");

    std::optional<StandardErrorCapture> standardError;
    standardError.emplace();
    BoxCloser boxes;
    webcam->Unplug();
    ASSERT_TRUE(RunEventLoopUntil([&] {
        const QStringList said = JournalLines().filter(lostLine);
        lost = said.isEmpty() ? QString() : said.first();
        return !said.isEmpty();
    })) << JournalLines().join(QLatin1Char('|')).toStdString();
    // Two looks for it at least, each reaching the webcam's node.
    const std::uint32_t opened = webcam->Opened();
    Form1->Timer1Timer();
    EXPECT_TRUE(RunEventLoopUntil([&] { return webcam->Opened() >= opened + 2; }, 15000));
    EXPECT_EQ(ReadBytes(Shared("image.jpg")), before) << "nothing published while the webcam is away";

    shift = 150;
    webcam->Show([this](int width, int height) { return SimulatedWebcam::Pattern(width, height, shift); });
    webcam->Plug();
    ASSERT_TRUE(RunEventLoopUntil([&] { return JournalLines().contains(found); }, 15000));
    const std::string said = standardError->Text();
    standardError.reset();
    EXPECT_EQ(said.find("libv4l2"), std::string::npos) << said;
    EXPECT_EQ(said.find("Failed to query"), std::string::npos) << said;
    EXPECT_EQ(JournalLines().count(lost), 1);
    EXPECT_EQ(JournalLines().count(found), 1);

    const int lines = static_cast<int>(JournalLines().size());
    Form1->Timer1Timer();
    EXPECT_EQ(JournalLines().mid(lines + 1), QStringList({ acquired, copiedToShare }));
    EXPECT_NE(ReadBytes(Shared("image.jpg")), before);
    const Bitmap frame = ReadBitmapFile(Work("image.bmp").toStdString());
    EXPECT_LT(MeanGreyError(frame, 150), 2.0) << "what the webcam sees now";
    Form1->lancer->click();
}
} // namespace
