// The video window under Qt's offscreen platform: its controls, the folder
// chosen through the folder chooser, and whole compilations of real folders of
// pictures through its button, each video read back by ffprobe. Every modal
// window that opens (chooser, compressor dialog, message boxes) is answered
// from inside its own modal loop, as a user would.

#include "windows/VideoWindow.h"

#include "FakeShellNamespace.h"
#include "VideoTestSupport.h"
#include "controls/CompressorDialog.h"
#include "controls/FolderTree.h"
#include "controls/TImage.h"
#include "folders/LinuxShellNamespace.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "settings/PathText.h"
#include "windows/Application.h"
#include "windows/FolderChooser.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace videotest;

namespace {
// Answers each modal window as it opens, from inside its modal loop: the
// folder chooser hands back `folder` (or runs `chooseInTree`), the compressor dialog chooses
// `compressor` (Cancel when there is none) and ticks the JPEG copy as
// `copyJpeg` says, a Yes/No box answers `overwrite`, any other box OK. The
// boxes are noted.
class ModalAnswers : public QObject {
public:
    ModalAnswers() { qApp->installEventFilter(this); }
    ~ModalAnswers() override { qApp->removeEventFilter(this); }

    struct Box {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Box> boxes;
    int chooserOpenings = 0;
    int compressorDialogs = 0;

    QString folder;
    // When set, answers the chooser through its tree instead.
    std::function<void()> chooseInTree;
    std::optional<std::string> compressor = "rawvideo";
    bool copyJpeg = false;
    QMessageBox::StandardButton overwrite = QMessageBox::Yes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog != nullptr && dialog->isModal()) {
            QMetaObject::invokeMethod(
                this,
                [this, shown = QPointer<QDialog>(dialog)] {
                    if (shown && shown->isVisible())
                        Answer(shown);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Answer(QDialog* dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            boxes.push_back({ box->windowTitle(), box->text(), box->standardButtons() });
            const QMessageBox::StandardButton answer
                = box->standardButtons().testFlag(QMessageBox::Yes) ? overwrite : QMessageBox::Ok;
            box->button(answer)->click();
        } else if (auto* compression = qobject_cast<CompressorDialog*>(dialog)) {
            ++compressorDialogs;
            if (compressor) {
                compression->Compressor->setCurrentIndex(
                    compression->Compressor->findData(QString::fromStdString(*compressor)));
                compression->CopyJpegBox->setChecked(copyJpeg);
                compression->Buttons->button(QDialogButtonBox::Ok)->click();
            } else {
                compression->Buttons->button(QDialogButtonBox::Cancel)->click();
            }
        } else if (dialog == Form4) {
            ++chooserOpenings;
            if (chooseInTree) {
                chooseInTree();
                if (Form4->isVisible()) {
                    ADD_FAILURE() << "the chooser is still open";
                    Form4->reject();
                }
                return;
            }
            ChosenFolder = folder;
            Form4->reject();
        } else {
            ADD_FAILURE() << "unexpected modal window " << dialog->windowTitle().toStdString();
            dialog->reject();
        }
    }
};

// Receives what the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

QUrl FileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

QColor TextColour(const QWidget* control, QPalette::ColorRole role = QPalette::WindowText)
{
    return control->palette().color(role);
}

// The video window and the folder chooser as the program makes them; the
// video window shown, as after the menu's "Vidéo".
class VideoWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application::setPresentation(Application::Presentation::Windows);
        Form4 = new TForm4(std::make_shared<FakeShellNamespace>());
        Fvideo = new TFvideo;
        Fvideo->show();
        ChosenFolder.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete Fvideo;
        delete Form4;
        Fvideo = nullptr;
        Form4 = nullptr;
    }

    // The user picks `path` in the folder chooser.
    void ChooseFolder(const std::string& path)
    {
        answers.folder = QString::fromStdString(path);
        Fvideo->Bdossier->click();
    }

    void ExpectIdle() const
    {
        EXPECT_EQ(Fvideo->Bcreer->text(), "CREER");
        EXPECT_TRUE(Fvideo->Stopped());
        EXPECT_FALSE(Fvideo->AVIRecorder1.Recording());
    }

    ScratchFolder folder;
    ModalAnswers answers;
    UrlCatcher urls;
};

TEST_F(VideoWindowTest, ShowsEveryControlInItsPlace)
{
    EXPECT_EQ(Fvideo->windowTitle(), "Compilation vidéo");
    // The window manager's frame comes around it.
    EXPECT_EQ(Fvideo->size(), QSize(303, 234));
    EXPECT_EQ(Fvideo->minimumSize(), Fvideo->maximumSize()) << "fixed";
    const QRect screen = Fvideo->screen()->availableGeometry();
    EXPECT_LE((Fvideo->frameGeometry().center() - screen.center()).manhattanLength(), 1) << "centred";
    struct Place {
        const char* name;
        QWidget* control;
        QRect geometry;
    };
    const Place places[] = {
        { "Label10", Fvideo->Label10, QRect(8, 10, 233, 17) },
        { "Bdossier", Fvideo->Bdossier, QRect(253, 8, 25, 23) },
        { "EdossierV", Fvideo->EdossierV, QRect(5, 34, 284, 21) },
        { "IM", Fvideo->IM, QRect(8, 72, 160, 120) },
        { "tbims", Fvideo->tbims, QRect(176, 72, 113, 33) },
        { "lims", Fvideo->lims, QRect(184, 104, 97, 25) },
        { "Lim", Fvideo->Lim, QRect(176, 136, 113, 17) },
        { "Bcreer", Fvideo->Bcreer, QRect(176, 160, 113, 33) },
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.control->geometry(), place.geometry) << place.name;
        EXPECT_EQ(place.control->parentWidget(), Fvideo) << place.name;
    }

    EXPECT_EQ(Fvideo->Label10->text(), "Dossier des images numérotées :");
    EXPECT_TRUE(Fvideo->Label10->font().bold());
    EXPECT_TRUE(Fvideo->Bdossier->autoRaise()) << "a flat button";
    EXPECT_FALSE(Fvideo->Bdossier->icon().isNull());
    EXPECT_FALSE(Fvideo->EdossierV->isEnabled());
    EXPECT_TRUE(Fvideo->EdossierV->text().isEmpty());
    EXPECT_EQ(Fvideo->EdossierV->palette().color(QPalette::Disabled, QPalette::Text), QColor(0, 0, 255));
    EXPECT_TRUE(Fvideo->IM->Stretch());
    EXPECT_TRUE(Fvideo->IM->Picture().isNull());
    EXPECT_EQ(Fvideo->tbims->minimum(), 1);
    EXPECT_EQ(Fvideo->tbims->maximum(), 25);
    EXPECT_EQ(Fvideo->tbims->value(), 12);
    EXPECT_EQ(Fvideo->tbims->pageStep(), 1);
    EXPECT_EQ(Fvideo->tbims->tickInterval(), 10);
    EXPECT_EQ(Fvideo->tbims->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(Fvideo->lims->text(), "12 i/s");
    EXPECT_EQ(TextColour(Fvideo->lims), QColor(0, 0, 255));
    EXPECT_TRUE(Fvideo->lims->font().bold());
    EXPECT_TRUE(Fvideo->lims->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(Fvideo->Lim->text(), "Image n° ");
    EXPECT_EQ(TextColour(Fvideo->Lim), QColor(128, 0, 0));
    EXPECT_TRUE(Fvideo->Lim->font().bold());
    EXPECT_TRUE(Fvideo->Lim->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(Fvideo->Bcreer->text(), "CREER");
    EXPECT_EQ(TextColour(Fvideo->Bcreer, QPalette::ButtonText), QColor(0, 128, 0));
    EXPECT_TRUE(Fvideo->Bcreer->font().bold());
    EXPECT_EQ(Fvideo->AVIRecorder1.Width(), 320);
    EXPECT_EQ(Fvideo->AVIRecorder1.Height(), 200);
    EXPECT_TRUE(Fvideo->Stopped());
}

TEST_F(VideoWindowTest, TheRateLabelFollowsTheTrackBar)
{
    const std::pair<int, const char*> cases[] = { { 1, "1 i/s" }, { 25, "25 i/s" }, { 12, "12 i/s" } };
    for (const auto& [position, caption] : cases) {
        Fvideo->tbims->setValue(position);
        EXPECT_EQ(Fvideo->lims->text(), caption);
    }
}

// A folder chosen fills the field and previews its first picture; choosing
// nothing afterwards leaves both as they were.
TEST_F(VideoWindowTest, ChoosingNothingLeavesTheFolderAndThePreview)
{
    const std::vector<Bitmap> pictures = WritePictures(folder, 1, 1, 40, 30);
    ChooseFolder(folder.Path().string());
    EXPECT_EQ(answers.chooserOpenings, 1);
    EXPECT_EQ(Fvideo->EdossierV->text().toStdString(), folder.Path().string());
    const QImage preview = Fvideo->IM->Picture();
    ASSERT_EQ(preview.size(), QSize(40, 30));
    const Bitmap decoded = DecodeJpegFile(folder.File(NumberedName("image_", 1)));
    const uint8_t* pixel = decoded.ScanLine(10) + 3 * 20;
    EXPECT_EQ(preview.pixel(20, 10), qRgb(pixel[2], pixel[1], pixel[0]));

    ChooseFolder("");
    EXPECT_EQ(answers.chooserOpenings, 2);
    EXPECT_EQ(Fvideo->EdossierV->text().toStdString(), folder.Path().string());
    EXPECT_EQ(Fvideo->IM->Picture(), preview);
    EXPECT_TRUE(answers.boxes.empty());
}

// A folder chosen in the chooser's tree, its name not UTF-8 (Latin-1
// "café"): the field holds its exact text, the preview and the compilation
// find its pictures, and the desktop is asked to open the video under the
// video's own bytes.
TEST_F(VideoWindowTest, AFolderChosenInTheTreeIsUsedUnderItsExactName)
{
    WritePictures(folder, 1, 3, 40, 30);
    const std::filesystem::path pictures = std::filesystem::path(folder.Path()) / std::string("caf\xE9");
    std::filesystem::create_directory(pictures);
    for (int n = 1; n <= 3; ++n)
        std::filesystem::rename(folder.File(NumberedName("image_", n)), pictures / NumberedName("image_", n));
    // The chooser over the file system, with this test's folder as the desktop folder.
    delete Form4;
    LinuxShellPlaces places;
    places.desktopFolder = QByteArray::fromStdString(folder.Path().string());
    Form4 = new TForm4(std::make_shared<LinuxShellNamespace>(places));
    answers.chooseInTree = [&] {
        TTreeNode* node
            = Form4->FT->LocatePath(PathText::FromBytes(QByteArray::fromStdString(pictures.string())), false);
        ASSERT_NE(node, nullptr);
        node->setSelected(true);
        Form4->BitBtn1->click();
    };

    Fvideo->Bdossier->click();
    EXPECT_EQ(answers.chooserOpenings, 1);
    EXPECT_EQ(PathText::ToBytes(Fvideo->EdossierV->text()).toStdString(), pictures.string());
    EXPECT_EQ(Fvideo->IM->Picture().size(), QSize(40, 30)) << "the preview found image_0001.jpg";

    Fvideo->Bcreer->click();
    EXPECT_TRUE(answers.boxes.empty());
    ExpectIdle();
    const std::string video = (pictures / "video.avi").string();
    EXPECT_EQ(ProbeVideo(video).decodedFrames, 3);
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0].scheme(), "file");
    EXPECT_EQ(
        QByteArray::fromPercentEncoding(urls.opened[0].path(QUrl::FullyEncoded).toLatin1()).toStdString(),
        video);
}

// A folder without image_0001.jpg fills the field and leaves the preview.
TEST_F(VideoWindowTest, AFolderWithoutAFirstPictureHasNoPreview)
{
    WritePictures(folder, 2, 2, 40, 30);
    ChooseFolder(folder.Path().string());
    EXPECT_EQ(Fvideo->EdossierV->text().toStdString(), folder.Path().string());
    EXPECT_TRUE(Fvideo->IM->Picture().isNull());
}

// A folder that ends with "/" is used as it is: the preview is found and the
// video is named with a single "/".
TEST_F(VideoWindowTest, AFolderEndingWithASlashIsUsedUnchanged)
{
    WritePictures(folder, 1, 2, 40, 30);
    ChooseFolder(folder.Path().string() + "/");
    EXPECT_EQ(Fvideo->EdossierV->text().toStdString(), folder.Path().string() + "/");
    EXPECT_EQ(Fvideo->IM->Picture().size(), QSize(40, 30));
    Fvideo->Bcreer->click();
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], FileUrl(folder.Path().string() + "/video.avi"));
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 2);
}

struct CompileCase {
    const char* name;
    const char* encoder;
    bool copyJpeg;
    const char* codecName; // as ffprobe names it
};

void PrintTo(const CompileCase& c, std::ostream* out)
{
    *out << c.name;
}

class VideoWindowCompile : public VideoWindowTest, public testing::WithParamInterface<CompileCase> { };

// "CREER" with a folder of 8 pictures at 5 pictures a second: the compressor
// dialog once, every picture shown and counted, the button back on "CREER",
// and a video of 8 frames at 5 a second that the desktop is asked to open.
TEST_P(VideoWindowCompile, CompilesTheFolderAndOpensTheVideo)
{
    const CompileCase& c = GetParam();
    WritePictures(folder, 1, 8, 160, 120);
    ChooseFolder(folder.Path().string());
    Fvideo->tbims->setValue(5);
    answers.compressor = c.encoder;
    answers.copyJpeg = c.copyJpeg;

    Fvideo->Bcreer->click();

    EXPECT_EQ(answers.compressorDialogs, 1);
    EXPECT_TRUE(answers.boxes.empty());
    ExpectIdle();
    EXPECT_EQ(Fvideo->Lim->text(), "Image n° 0008");
    EXPECT_FALSE(Fvideo->IM->Picture().isNull()) << "the last picture is shown";
    const std::string video = folder.File("video.avi");
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], FileUrl(video));

    const ProbedVideo probed = ProbeVideo(video);
    EXPECT_EQ(probed.codecName, c.codecName);
    EXPECT_EQ(probed.decodedFrames, 8);
    EXPECT_EQ(probed.width, 160);
    EXPECT_EQ(probed.height, 120);
    EXPECT_EQ(probed.frameRate, "5/1");

    std::vector<uint8_t> pictureBytes;
    for (int n = 1; n <= 8; ++n) {
        const std::vector<uint8_t> bytes = ReadBytes(folder.File(NumberedName("image_", n)));
        pictureBytes.insert(pictureBytes.end(), bytes.begin(), bytes.end());
    }
    if (c.copyJpeg) {
        EXPECT_EQ(CopiedPackets(video), pictureBytes) << "the JPEG files themselves are the frames";
    } else {
        const std::vector<Bitmap> frames = DecodeFrames(video, 160, 120);
        ASSERT_EQ(frames.size(), 8u);
        for (int n = 1; n <= 8; ++n)
            EXPECT_LT(
                MeanDifference(frames[n - 1], DecodeJpegFile(folder.File(NumberedName("image_", n)))), 3.0)
                << n;
        EXPECT_NE(CopiedPackets(video), pictureBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Compressors, VideoWindowCompile,
    testing::Values(CompileCase { "Uncompressed", "rawvideo", false, "rawvideo" },
        CompileCase { "MotionJpeg", "mjpeg", false, "mjpeg" },
        CompileCase { "MotionJpegCopied", "mjpeg", true, "mjpeg" }),
    [](const testing::TestParamInfo<CompileCase>& info) { return std::string(info.param.name); });

// "STOP" clicked while the messages are served after the third frame: the
// video has exactly 3 frames, at the rate of the start although the track bar
// moved meanwhile, and the desktop opens it.
TEST_F(VideoWindowTest, StopDuringTheServingAfterTheThirdFrameGivesThreeFrames)
{
    WritePictures(folder, 1, 6, 64, 48);
    ChooseFolder(folder.Path().string());
    Fvideo->tbims->setValue(7);

    // A zero timer runs on every pass of the message serving.
    QTimer user;
    user.setInterval(0);
    QString captionDuringCompilation;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (Fvideo->Lim->text() != "Image n° 0003")
            return;
        user.stop();
        captionDuringCompilation = Fvideo->Bcreer->text();
        Fvideo->tbims->setValue(20);
        Fvideo->Bcreer->click();
        EXPECT_EQ(Fvideo->Bcreer->text(), "CREER") << "at once, before the loop has ended";
        EXPECT_TRUE(Fvideo->Stopped());
    });
    user.start();
    Fvideo->Bcreer->click();
    user.stop();

    EXPECT_EQ(captionDuringCompilation, "STOP");
    ExpectIdle();
    EXPECT_EQ(Fvideo->Lim->text(), "Image n° 0003");
    EXPECT_EQ(Fvideo->lims->text(), "20 i/s");
    const ProbedVideo probed = ProbeVideo(folder.File("video.avi"));
    EXPECT_EQ(probed.decodedFrames, 3);
    EXPECT_EQ(probed.frameRate, "7/1");
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], FileUrl(folder.File("video.avi")));
}

// Closing the window during a compilation hides it; the compilation goes on
// to the last picture and the video is opened.
TEST_F(VideoWindowTest, ClosingTheWindowLetsTheCompilationEnd)
{
    WritePictures(folder, 1, 6, 32, 24);
    ChooseFolder(folder.Path().string());
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (Fvideo->Lim->text() != "Image n° 0002")
            return;
        user.stop();
        Fvideo->close();
    });
    user.start();
    Fvideo->Bcreer->click();
    user.stop();

    EXPECT_FALSE(Fvideo->isVisible());
    ExpectIdle();
    EXPECT_EQ(Fvideo->Lim->text(), "Image n° 0006");
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 6);
    EXPECT_EQ(urls.opened.size(), 1u);
}

// No to "Overwrite file ...?": the old video stays as it was, nothing else is
// asked or opened, the window is idle. Yes replaces it.
TEST_F(VideoWindowTest, RefusingToOverwriteLeavesTheVideoUntouched)
{
    WritePictures(folder, 1, 3, 32, 24);
    const std::string video = folder.File("video.avi");
    const std::vector<uint8_t> old = { 'o', 'l', 'd' };
    WriteBytes(video, old);
    ChooseFolder(folder.Path().string());
    answers.overwrite = QMessageBox::No;

    Fvideo->Bcreer->click();

    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "TORVELLE");
    EXPECT_EQ(answers.boxes[0].text.toStdString(), "Overwrite file " + video + "?");
    EXPECT_EQ(answers.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ReadBytes(video), old);
    EXPECT_EQ(answers.compressorDialogs, 0);
    EXPECT_TRUE(urls.opened.empty());
    ExpectIdle();

    answers.overwrite = QMessageBox::Yes;
    Fvideo->Bcreer->click();
    EXPECT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(ProbeVideo(video).decodedFrames, 3);
    EXPECT_EQ(urls.opened.size(), 1u);
}

// The two refusals: a box of their own caption, and the window stays idle.
TEST_F(VideoWindowTest, RefusesWithoutAFolderOrAFirstPicture)
{
    struct Refusal {
        const char* name;
        bool chooseFolder;
        const char* text;
    };
    const Refusal refusals[] = {
        { "no folder", false, "Sélectionnez le dossier contenant les images numérotées!" },
        { "no image_0001.jpg", true, "La première image (indice 1) est manquante !" },
    };
    WritePictures(folder, 2, 3, 32, 24);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        answers.boxes.clear();
        if (refusal.chooseFolder)
            ChooseFolder(folder.Path().string());
        Fvideo->Bcreer->click();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Compilation impossible");
        EXPECT_EQ(answers.boxes[0].text, QString::fromUtf8(refusal.text));
        EXPECT_EQ(answers.boxes[0].buttons, QMessageBox::Ok);
        ExpectIdle();
    }
    EXPECT_EQ(answers.compressorDialogs, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("video.avi")));
    EXPECT_TRUE(urls.opened.empty());
}

// Cancel in the compressor dialog leaves no compressor: the recorder's error
// reaches the application's box, the file it had begun is gone, the window
// is idle.
TEST_F(VideoWindowTest, CancellingTheCompressorDialogWritesNothing)
{
    WritePictures(folder, 1, 3, 32, 24);
    ChooseFolder(folder.Path().string());
    answers.compressor.reset();

    Fvideo->Bcreer->click();

    EXPECT_EQ(answers.compressorDialogs, 1);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "TORVELLE");
    EXPECT_EQ(answers.boxes[0].text, "Cannot make compressed stream. No such compressor found");
    EXPECT_FALSE(std::filesystem::exists(folder.File("video.avi")));
    EXPECT_TRUE(urls.opened.empty());
    ExpectIdle();
}

// A damaged image_0004.jpg: the loader's error in the application's box, the
// window idle at once, and the 3 frames before it in a playable video.
TEST_F(VideoWindowTest, ADamagedPictureReturnsTheWindowToIdle)
{
    WritePictures(folder, 1, 6, 32, 24);
    std::vector<uint8_t> damaged = ReadBytes(folder.File(NumberedName("image_", 4)));
    damaged.resize(damaged.size() / 2);
    WriteBytes(folder.File(NumberedName("image_", 4)), damaged);
    ChooseFolder(folder.Path().string());

    Fvideo->Bcreer->click();

    std::string loaderError;
    try {
        DecodeJpegFile(folder.File(NumberedName("image_", 4)));
    } catch (const std::exception& error) {
        loaderError = error.what();
    }
    ASSERT_NE(loaderError.find(NumberedName("image_", 4)), std::string::npos) << loaderError;
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "TORVELLE");
    EXPECT_EQ(answers.boxes[0].text.toStdString(), loaderError);
    ExpectIdle();
    EXPECT_EQ(Fvideo->Lim->text(), "Image n° 0003");
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 3);
    EXPECT_TRUE(urls.opened.empty());

    // The next click starts a new compilation rather than stopping one.
    WritePictures(folder, 4, 4, 32, 24);
    Fvideo->Bcreer->click();
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 6);
    EXPECT_EQ(urls.opened.size(), 1u);
}
} // namespace

#include "VideoWindowTest.moc"
