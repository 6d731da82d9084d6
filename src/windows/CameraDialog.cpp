#include "windows/CameraDialog.h"

#include "capture/AviCapWindow.h"
#include "capture/NetworkCamera.h"
#include "controls/Camera.h"
#include "controls/DialogLook.h"
#include "controls/TImage.h"
#include "platform/Exception.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/StoredSettings.h"
#include "windows/Application.h"
#include "windows/Journal.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsFile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace {
QString& ModulePath()
{
    static QString path;
    return path;
}

// Between two looks at the stream while "Essayer" waits.
constexpr int TrialPollMs = 20;

// The trial's waiting: the event loop runs until `done` says so, looking
// every TrialPollMs.
void WaitWithEvents(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(TrialPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
}

CameraTrial TryCamera(const QString& address, const QString& user, const QString& password,
    const std::function<bool()>& stillWanted)
{
    CameraTrial trial;
    const std::string addressText = address.trimmed().toStdString();
    const QString shown
        = QStringLiteral(" (%1)").arg(QString::fromStdString(AddressWithoutLogin(addressText)));
    if (!IsNetworkCameraAddress(addressText)) {
        trial.failure = QStringLiteral("rtsp://..., http://... ou https://... attendu") + shown;
        return trial;
    }
    std::string error;
    const NetworkStreamOpener open = LoadNetworkModule(NetworkCameraModule().toStdString(), error);
    if (!open) {
        trial.failure = QString::fromStdString(error);
        return trial;
    }
    NetworkStreamRequest request;
    request.address = addressText;
    request.user = user.toStdString();
    request.password = password.toStdString();
    request.decoderThreads = NetworkDecoderThreads();
    const std::unique_ptr<NetworkStream> stream = open(request);
    if (!stream) {
        trial.failure = QStringLiteral("la caméra réseau ne peut pas être ouverte") + shown;
        return trial;
    }
    const int limitMs = request.openTimeoutMs + TFcamera::TrialMarginMs;
    QElapsedTimer waited;
    waited.start();
    NetworkPicture picture;
    bool gaveUp = false;
    WaitWithEvents([&] {
        if (!stillWanted()) {
            gaveUp = true;
            return true;
        }
        const NetworkStreamStatus status = stream->Status();
        if (status.state == NetworkStreamStatus::State::Failed) {
            trial.failure = QString::fromStdString(status.failure) + shown;
            return true;
        }
        if (status.frames > 0 && stream->TakeNewest(picture) != 0)
            return true;
        if (waited.elapsed() > limitMs) {
            trial.failure = QStringLiteral("la caméra ne répond pas") + shown;
            return true;
        }
        return false;
    });
    if (gaveUp || !trial.failure.isEmpty())
        return trial;
    // The picture's rows are blue-green-red triples without padding.
    trial.frame
        = QImage(picture.bgr.data(), picture.width, picture.height, picture.width * 3, QImage::Format_BGR888)
              .copy();
    return trial;
}
} // namespace

void SetNetworkCameraModule(const QString& path)
{
    ModulePath() = path;
}

QString NetworkCameraModule()
{
    return ModulePath();
}

CameraTrial TryNetworkCamera(const QString& address, const QString& user, const QString& password)
{
    return TryCamera(address, user, password, [] { return true; });
}

TFcamera::TFcamera(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Caméra réseau"));
    DialogLook::MakeFixedDialog(this, 336, 356);

    Label1 = new QLabel(QStringLiteral("Adresse"), this);
    Label1->setGeometry(10, 12, 64, 21);
    Eadresse = new QLineEdit(this);
    Eadresse->setGeometry(78, 10, 250, 23);
    Eadresse->setPlaceholderText(QStringLiteral("rtsp://192.168.1.20:554/stream1"));
    Eadresse->setToolTip(QStringLiteral("rtsp://... (H.264, H.265, Motion JPEG), http://.../video.mjpg "
                                        "(Motion JPEG) ou http://.../snapshot.jpg (une image par requête)"));
    Label2 = new QLabel(QStringLiteral("Identifiant"), this);
    Label2->setGeometry(10, 42, 64, 21);
    Eident = new QLineEdit(this);
    Eident->setGeometry(78, 40, 100, 23);
    Label3 = new QLabel(QStringLiteral("Passe"), this);
    Label3->setGeometry(186, 42, 36, 21);
    Epass = new QLineEdit(this);
    Epass->setGeometry(224, 40, 104, 23);
    Epass->setEchoMode(QLineEdit::Password);

    Bessayer = new QPushButton(QStringLiteral("Essayer"), this);
    Bessayer->setGeometry(10, 72, 90, 27);
    Bessayer->setAutoDefault(false);
    Lmessage = new QLabel(this);
    Lmessage->setGeometry(108, 70, 220, 31);
    Lmessage->setWordWrap(true);
    DialogLook::MakeBlueText(Lmessage);

    IMessai = new TImage(this);
    IMessai->setGeometry(10, 106, 318, 200);
    IMessai->setStretch(true);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setGeometry(76, 316, 90, 33);
    BitBtn1->setAutoDefault(false);
    DialogLook::MakeSaveButton(BitBtn1);
    BitBtn2 = new QPushButton(QStringLiteral("Annuler"), this);
    BitBtn2->setGeometry(172, 316, 90, 33);
    BitBtn2->setAutoDefault(false);

    setTabOrder(Eadresse, Eident);
    setTabOrder(Eident, Epass);
    setTabOrder(Epass, Bessayer);
    setTabOrder(Bessayer, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // The section as the file holds it; an unreadable password is left empty.
    const StoredSettingsRead read = ReadStoredSettings(SettingsFilePath(), BaseFolder, PasswordProtection());
    if (read.outcome == StoredSettingsRead::Outcome::Loaded) {
        Eadresse->setText(read.settings.camera.address);
        Eident->setText(read.settings.camera.user);
        Epass->setText(read.settings.camera.password);
    }

    connect(Bessayer, &QPushButton::clicked, this, Application::Handler(this, &TFcamera::BessayerClick));
    connect(BitBtn1, &QPushButton::clicked, this, Application::Handler(this, &TFcamera::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFcamera::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DialogLook::CentreOnScreen(this);
}

void TFcamera::BessayerClick()
{
    if (trying)
        return;
    trying = true;
    Bessayer->setEnabled(false);
    BitBtn1->setEnabled(false);
    IMessai->setPicture(QImage());
    Lmessage->setText(QStringLiteral("Connexion en cours..."));
    // Closing the dialog meanwhile ends the wait.
    const CameraTrial trial
        = TryCamera(Eadresse->text(), Eident->text(), Epass->text(), [this] { return isVisible(); });
    trying = false;
    Bessayer->setEnabled(true);
    BitBtn1->setEnabled(true);
    if (!trial.failure.isEmpty()) {
        Lmessage->setText(trial.failure);
        return;
    }
    if (trial.frame.isNull()) {
        Lmessage->clear();
        return;
    }
    IMessai->setPicture(trial.frame);
    Lmessage->setText(
        QStringLiteral("Image reçue : %1 x %2").arg(trial.frame.width()).arg(trial.frame.height()));
}

void TFcamera::BitBtn1Click()
{
    const QString address = Eadresse->text().trimmed();
    if (!IsNetworkCameraAddress(address.toStdString()))
        throw Exception("Adresse de la caméra : rtsp://..., http://... ou https://... attendu");
    // A login typed into the address ("rtsp://user:password@host/...") is taken out of it:
    // it goes where "Identifiant" and "Passe" go, the password protected, never into the
    // file in the clear. The fields, when filled, win over it.
    const std::string typed = address.toStdString();
    const AddressLogin login = FindAddressLogin(typed);
    const QString bare = QString::fromStdString(AddressWithoutLogin(typed));
    QString user = Eident->text();
    QString password = Epass->text();
    if (login.end > login.begin) {
        // "user:password@", without its '@'
        const QByteArray userInfo
            = QByteArray::fromStdString(typed.substr(login.begin, login.end - login.begin - 1));
        const qsizetype colon = userInfo.indexOf(':');
        if (user.isEmpty())
            user = QUrl::fromPercentEncoding(colon < 0 ? userInfo : userInfo.left(colon));
        if (password.isEmpty() && colon >= 0)
            password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1));
    }
    const CameraSettings camera { bare, user, password };
    // Protected before anything is written, all keys in one replacement of the file.
    const QString protectedPassword = PasswordProtection().Protect(camera.password);
    IniFile(SettingsFilePath())
        .WriteSection(QStringLiteral("CAMERA"), CameraSectionEntries(camera, protectedPassword));
    AppendJournalLine(QStringLiteral("Caméra réseau enregistrée : %1").arg(bare));
    accept();
    // As at start-up: every capture window from now on runs over this
    // camera, and the main window's is made anew.
    InstallCaptureDrivers(std::make_shared<NetworkCameraList>(NetworkCameraModule().toStdString(),
        bare.toStdString(), camera.user.toStdString(), camera.password.toStdString()));
    Form1->CAM->setActif(false);
    Form1->ActivateCamera();
}
