#include "controls/Camera.h"
#include "delivery/CopyToShare.h"
#include "delivery/SendByFtp.h"
#include "folders/PathText.h"
#include "run/MotionGate.h"
#include "run/RunValues.h"
#include "run/SnapshotCycle.h"
#include "windows/Application.h"
#include "windows/Journal.h"
#include "windows/MainWindow.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/RunState.h"
#include "windows/SettingsReaders.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

// The main window's handlers of the capture run: the start/stop button, the
// two timers and the manual snapshot. The run's state is the caption of the
// button; its values are CaptureRun.

namespace {
const QString IdleCaption = QStringLiteral("LANCER LA CAPTURE");
const QString RunningCaption = QStringLiteral("ARRÊTER");
const QColor IdleColour(0, 128, 0);
const QColor RunningColour(255, 0, 0);

// True from the start of a tick to its end, its error box included: a tick that
// falls due meanwhile (delivered by the box's own message loop) is dropped, so
// a delivery that keeps failing shows one box at a time.
bool tickInProgress = false;

void SetCaption(QPushButton* button, const QString& caption, const QColor& colour)
{
    button->setText(caption);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
}

// The bytes of a folder's path. The network folder comes from the folder
// chooser as an exact text, which names a folder whose name is not UTF-8 too.
std::string LocalPath(const QString& path)
{
    return PathText::ToBytes(path).toStdString();
}

SnapshotServices MainWindowServices(TForm1* form)
{
    SnapshotServices services;
    services.grabFrame = [form](Bitmap& frame) {
        form->CAM->setFichierImage(QStringLiteral("image.bmp"));
        return form->CAM->GrabToFileAndBitmap(frame);
    };
    services.photoSettings = [] { return ReadPhotoSettings(); };
    services.motionSettings = [] { return MotionSettings { Form5->Threshold(), Form5->Sensitivity() }; };
    services.showDifference = [](int difference) { Form5->ShowDifference(difference); };
    services.sendByFtp = [form](const std::vector<std::string>& names) {
        const FtpSettings settings = ReadFtpSettings();
        const FtpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
            settings.password.toStdString(), settings.folder.toStdString(), settings.passive, settings.tls,
            settings.fingerprint.toStdString() };
        // Told once per server and run: the run's stop makes the client forget.
        SendByFtp(form->ftp, destination, LocalPath(BaseFolder), names, [](const std::string& server) {
            AppendJournalLine(QStringLiteral("Mode passif utilisé pour ") + QString::fromStdString(server));
        });
    };
    services.copyToShare = [](const std::vector<std::string>& names) {
        return CopyToShare(names, LocalPath(ReadPhotoSettings().networkFolder), LocalPath(BaseFolder));
    };
    services.appendJournal = [](const QString& line) { AppendJournalLine(line); };
    return services;
}

} // namespace

void TForm1::RunTick(const std::function<void(SnapshotCycle&)>& step)
{
    // While the webcam is lost every tick fails at its grab for want of a
    // frame: once a tick has shown that, the next ones end at once, without
    // a box each, until the webcam is found again.
    if (tickInProgress || (webcamLost && webcamLossShown))
        return;
    tickInProgress = true;
    grabGaveNoFrame = false;
    Application::Guard([&] { step(Cycle()); });
    if (webcamLost && grabGaveNoFrame)
        webcamLossShown = true;
    tickInProgress = false;
}

SnapshotCycle& TForm1::Cycle()
{
    if (!cycle) {
        SnapshotServices services = MainWindowServices(this);
        services.grabFrame = [this, grab = services.grabFrame](Bitmap& frame) {
            grabGaveNoFrame = !grab(frame);
            return !grabGaveNoFrame;
        };
        cycle = std::make_unique<SnapshotCycle>(std::move(services), CaptureRun, PreviousFrame);
    }
    return *cycle;
}

void TForm1::CAMWebcamLost(TCamera*, const QString& reason)
{
    webcamLost = true;
    webcamLossShown = false;
    AppendJournalLine(QStringLiteral("Webcam perdue : ") + reason, JournalLineKind::Alert);
}

void TForm1::CAMWebcamFound(TCamera*)
{
    webcamLost = false;
    webcamLossShown = false;
    AppendJournalLine(QStringLiteral("Webcam retrouvée"), JournalLineKind::Alert);
}

bool CaptureRunGoing(const TForm1& form)
{
    return form.lancer->text() != IdleCaption;
}

void TForm1::lancerClick()
{
    // Stop. Honoured whatever the camera does meanwhile: a failed reconnection
    // during the run must not leave it running without a way to stop it.
    if (CaptureRunGoing(*this)) {
        ftp.Disconnect();
        // The next run tries active mode again, as the settings ask.
        ftp.ForgetPassiveServers();
        SetCaption(lancer, IdleCaption, IdleColour);
        Timer1->stop();
        Timer2->stop();
        Bdetect->setEnabled(true);
        FTP1->setEnabled(true);
        Photographies1->setEnabled(true);
        return;
    }

    if (!WebcamDetected) {
        Application::ShowMessage(QStringLiteral("ATTENTION ! Pas de webcam détectée !"), this);
        return;
    }
    Memo1->clear();
    // A run that starts while the webcam is lost shows it once more: the
    // journal that said so has just been cleared.
    webcamLossShown = false;
    FTP1->setEnabled(false);
    Photographies1->setEnabled(false);
    if (!StartRunValues(
            CaptureRun, Form3->Eperiode1->text(), Form3->Eperiode2->text(), Form3->Emax->text())) {
        // The periods are corrected in the "Photographies" dialog: give it back.
        FTP1->setEnabled(true);
        Photographies1->setEnabled(true);
        Application::ShowMessage(QStringLiteral("Erreurs dans les paramètres photo !"), this);
        return;
    }
    Timer1->setInterval(Timer1IntervalMs(CaptureRun));
    if (Form3->Emouv->isChecked()) {
        Bdetect->setEnabled(true);
        Form5->show();
        Timer2->setInterval(MotionTickMs);
        Timer2->start();
    } else {
        Bdetect->setEnabled(false);
        Timer1->start();
    }
    SetCaption(lancer, RunningCaption, RunningColour);
}

void TForm1::Timer1Timer()
{
    RunTick([](SnapshotCycle& cycle) { cycle.TimedSnapshot(); });
}

void TForm1::Timer2Timer()
{
    RunTick([](SnapshotCycle& cycle) { cycle.MotionSnapshot(); });
}

void TForm1::clicClick()
{
    Cycle().ManualSnapshot();
}
