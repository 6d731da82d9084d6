// The network camera dialog over real cameras on loopback (Python's HTTP
// server with single pictures and a basic login, ffmpeg's multipart Motion
// JPEG, a server that never answers): the menu entry, "Essayer", OK and
// Annuler, and the capture that OK hands to that camera.

#include "../netcam/CameraServers.h"
#include "FakeShellNamespace.h"
#include "QtFileBytes.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureSource.h"
#include "capture/NetworkStream.h"
#include "capture/TestCameraList.h"
#include "controls/TImage.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"
#include "windows/Application.h"
#include "windows/CameraDialog.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {
const QString User = QStringLiteral("gardien");
const QString Password = QStringLiteral("sésame 42");

void Fill(TFcamera& dialog, const QString& address, const QString& user, const QString& password)
{
    dialog.Eadresse->setText(address);
    dialog.Eident->setText(user);
    dialog.Epass->setText(password);
}

// The program's windows over the test camera, in a fresh current folder
// (BaseFolder) and a fresh per-user key folder for each test.
class CameraDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        Application::setPresentation(Application::Presentation::Headless);
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        previousFolder = QDir::currentPath();
        QDir().mkpath(home.filePath(QStringLiteral("base")));
        QDir::setCurrent(home.filePath(QStringLiteral("base")));
        SetNetworkCameraModule(QStringLiteral(TORVELLE_NETCAM_MODULE));
        InstallCaptureDrivers(std::make_shared<TestCameraList>());
        windows = std::make_unique<ProgramWindows>(std::make_shared<FakeShellNamespace>(home.path()));
    }

    void TearDown() override
    {
        windows.reset();
        QDir::setCurrent(previousFolder);
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString IniPath() const { return BaseFolder + QStringLiteral("torvelle.ini"); }

    // The snapshot camera at 176 x 144 (the test camera's is 640 x 480), with
    // the login.
    void StartLoginCamera()
    {
        server.StartHttp(QStringLiteral("snapshot"),
            { QStringLiteral("--login"), User + u':' + Password, QStringLiteral("--sizes"),
                QStringLiteral("176x144") });
    }

    // The dialog filled in and closed by OK.
    void SaveThroughDialog(const QString& address, const QString& user, const QString& password)
    {
        TFcamera dialog(Form1);
        dialog.show();
        Fill(dialog, address, user, password);
        dialog.BitBtn1->click();
        EXPECT_FALSE(dialog.isVisible());
    }

    // torvelle.ini holds the login camera's address and login, and the
    // journal says so; answers the file as read.
    StoredSettingsRead ExpectLoginCameraSaved()
    {
        const StoredSettingsRead read = ReadStoredSettings(IniPath(), BaseFolder, PasswordProtection());
        EXPECT_EQ(read.settings.camera.address, server.Address());
        EXPECT_EQ(read.settings.camera.user, User);
        EXPECT_EQ(read.settings.camera.password, Password);
        EXPECT_EQ(Form1->Memo1->toPlainText(), QStringLiteral("Caméra réseau enregistrée : ") + server.Address());
        return read;
    }

    QTemporaryDir home;
    QString previousFolder;
    std::unique_ptr<ProgramWindows> windows;
    CameraServer server;
};

// Runs the event loop until done, or false after limitMs.
bool WaitFor(const std::function<bool()>& done, int limitMs = 30000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The entry is in the Paramètres menu beside FTP and Photographies, opens the
// dialog modally with its fields (the password not shown), and Annuler
// leaves torvelle.ini and the camera as they were.
TEST_F(CameraDialog, TheMenuEntryOpensTheDialogAndAnnulerChangesNothing)
{
    ASSERT_NE(Form1->Camrarseau1, nullptr);
    EXPECT_EQ(Form1->Camrarseau1->text(), QStringLiteral("Caméra réseau..."));
    EXPECT_TRUE(Form1->Paramtres1->actions().contains(Form1->Camrarseau1));
    const FrameSize before = Form1->CAM->Source()->FrameFormat();

    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TFcamera*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Caméra réseau"));
        EXPECT_EQ(dialog->Label1->text(), QStringLiteral("Adresse"));
        EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Identifiant"));
        EXPECT_EQ(dialog->Label3->text(), QStringLiteral("Passe"));
        EXPECT_EQ(dialog->Bessayer->text(), QStringLiteral("Essayer"));
        EXPECT_EQ(dialog->Epass->echoMode(), QLineEdit::Password);
        Fill(*dialog, QStringLiteral("http://127.0.0.1:9/x"), User, Password);
        dialog->BitBtn2->click();
    });
    Form1->Camrarseau1->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_EQ(Form1->CAM->Source()->FrameFormat(), before);
    EXPECT_EQ(Form1->Memo1->toPlainText(), QString());
}

// "Essayer" shows one frame of a real camera, or the run's own reason with
// the address without its login, and never the password.
TEST_F(CameraDialog, EssayerShowsAFrameOrTheReason)
{
    StartLoginCamera();
    CameraServer mjpeg;
    mjpeg.StartFfmpegMjpeg(QStringLiteral("320x240"));
    const QString withLogin
        = server.Address().replace(QStringLiteral("://"), QStringLiteral("://intrus:cache@"));
    struct Case {
        QString address, user, password;
        QSize frame; // empty: a failure that starts with `failure`
        QString failure;
    };
    const Case cases[] {
        { server.Address(), User, Password, QSize(176, 144), {} },
        { mjpeg.Address(), {}, {}, QSize(320, 240), {} },
        { server.Address(), User, QStringLiteral("mauvais passe"), {},
            QStringLiteral("La caméra refuse l'identifiant ou le mot de passe (") + server.Address() + u')' },
        { withLogin, {}, {}, {},
            QStringLiteral("La caméra refuse l'identifiant ou le mot de passe (") + server.Address() + u')' },
        { QStringLiteral("ftp://127.0.0.1/x"), {}, {}, {},
            QStringLiteral("rtsp://..., http://... ou https://... attendu") },
    };
    TFcamera dialog(Form1);
    dialog.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Fill(dialog, c.address, c.user, c.password);
        dialog.Bessayer->click();
        const QString message = dialog.Lmessage->text();
        EXPECT_FALSE(message.contains(QStringLiteral("mauvais")));
        EXPECT_FALSE(message.contains(QStringLiteral("cache")));
        if (c.frame.isEmpty()) {
            EXPECT_TRUE(message.startsWith(c.failure)) << message.toStdString();
            EXPECT_TRUE(dialog.IMessai->Picture().isNull());
        } else {
            EXPECT_EQ(dialog.IMessai->Picture().size(), c.frame) << message.toStdString();
        }
        EXPECT_TRUE(dialog.Bessayer->isEnabled());
    }
    EXPECT_FALSE(QFile::exists(IniPath()));
}

// A camera that accepts and never answers: "Essayer" gives up with a reason
// within its bound, and the windows' timers and events go on meanwhile.
TEST_F(CameraDialog, ASilentCameraNeverFreezesTheWindows)
{
    server.StartHttp(QStringLiteral("silent"));
    TFcamera dialog(Form1);
    dialog.show();
    Fill(dialog, server.Address(), {}, {});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer waited;
    waited.start();
    dialog.Bessayer->click();
    const qint64 waitedMs = waited.elapsed();
    EXPECT_TRUE(dialog.Lmessage->text().endsWith(u'(' + server.Address() + u')'))
        << dialog.Lmessage->text().toStdString();
    EXPECT_TRUE(dialog.IMessai->Picture().isNull());
    EXPECT_LE(waitedMs, NetworkStreamRequest().openTimeoutMs + TFcamera::TrialMarginMs + 5000);
    // A tick every 50 ms at least a quarter of the time on a loaded machine.
    EXPECT_GE(ticks, waitedMs / 200) << waitedMs << " ms";
}

// OK writes [CAMERA] with the password protected (read back through the
// settings' own reader), says so in the journal without the login, and the
// capture and the run then use that camera: its frames and the snapshot are
// the camera's, and no frame comes once it is gone.
TEST_F(CameraDialog, OkSavesTheSectionAndTheCaptureUsesThatCamera)
{
    StartLoginCamera();
    QFile::remove(IniPath());
    SaveThroughDialog(server.Address(), User, Password);
    EXPECT_EQ(ExpectLoginCameraSaved().outcome, StoredSettingsRead::Outcome::Loaded);
    const QByteArray bytes = ReadBytes(IniPath());
    EXPECT_TRUE(bytes.contains("[CAMERA]"));
    EXPECT_FALSE(bytes.contains("sésame")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("s\xE9same")) << bytes.toStdString();

    Bitmap frame;
    EXPECT_TRUE(WaitFor([&] { return Form1->CAM->Source()->TakeFrame(frame); }));
    EXPECT_EQ(frame.width, 176);
    EXPECT_EQ(frame.height, 144);
    EXPECT_TRUE(WaitFor([&] { return Form1->IM->Picture().size() == QSize(176, 144); }));
    // The run's snapshot is that camera's picture, stamped and written as image.jpg.
    Form1->clicClick();
    EXPECT_EQ(QImage(BaseFolder + QStringLiteral("image.jpg")).size(), QSize(176, 144));

    // The next opening shows the section as saved.
    TFcamera again(Form1);
    EXPECT_EQ(again.Eadresse->text(), server.Address());
    EXPECT_EQ(again.Eident->text(), User);
    EXPECT_EQ(again.Epass->text(), Password);

    server.Kill();
    EXPECT_TRUE(WaitFor([&] { return !Form1->CAM->Source()->TakeFrame(frame); }));
}

// A login typed into the address leaves it: the file holds the address without
// it and the password protected, as if both had been typed into "Identifiant"
// and "Passe", and the capture logs in with them.
TEST_F(CameraDialog, ALoginTypedIntoTheAddressIsSavedAsIdentifiantAndPasse)
{
    StartLoginCamera();
    QFile::remove(IniPath());
    QString typed = server.Address();
    typed.insert(typed.indexOf(QStringLiteral("://")) + 3,
        QString::fromUtf8(QUrl::toPercentEncoding(User)) + u':'
            + QString::fromUtf8(QUrl::toPercentEncoding(Password)) + u'@');
    SaveThroughDialog(typed, QString(), QString());
    ExpectLoginCameraSaved();
    const QByteArray bytes = ReadBytes(IniPath());
    EXPECT_FALSE(bytes.contains(QUrl::toPercentEncoding(Password))) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(Password.toUtf8())) << bytes.toStdString();
    Bitmap frame;
    EXPECT_TRUE(WaitFor([&] { return Form1->CAM->Source()->TakeFrame(frame); }));
    EXPECT_EQ(frame.width, 176);
}

// An address that names no network camera is refused by OK: nothing written,
// the dialog stays open, the camera unchanged.
TEST_F(CameraDialog, OkRefusesAnAddressThatIsNoNetworkCamera)
{
    TFcamera dialog(Form1);
    dialog.show();
    Fill(dialog, QStringLiteral("/dev/video0"), User, Password);
    testing::internal::CaptureStderr();
    dialog.BitBtn1->click();
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("rtsp://..., http://... ou https://... attendu"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("sésame"), std::string::npos);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_EQ(Form1->CAM->Source()->FrameFormat(), (FrameSize { 640, 480 }));
}
} // namespace
