#include "controls/Camera.h"
#include "run/RunCore.h"
#include "windows/Application.h"
#include "windows/Journal.h"
#include "windows/MainWindow.h"
#include "windows/MotionWindow.h"
#include "windows/ProgramWindows.h"
#include "windows/SettingsReaders.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

// The main window as the view of the capture run: its run handlers forward to
// the run, and the run reads and shows through the window. The run's state is
// the run's own; the caption of the start/stop button shows it.

namespace {
const QString IdleCaption = QStringLiteral("LANCER LA CAPTURE");
const QString RunningCaption = QStringLiteral("ARRÊTER");
const QColor IdleColour(0, 128, 0);
const QColor RunningColour(255, 0, 0);

void SetCaption(QPushButton* button, const QString& caption, const QColor& colour)
{
    button->setText(caption);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
}
} // namespace

void TForm1::lancerClick()
{
    // A stop is honoured whatever the camera does meanwhile: a failed
    // reconnection during the run must not leave it running without a way
    // to stop it.
    if (run->Going())
        run->Stop();
    else
        run->Start();
}

void TForm1::Timer1Timer()
{
    run->TimedTick();
}

void TForm1::Timer2Timer()
{
    run->MotionTick();
}

void TForm1::clicClick()
{
    run->ManualSnapshot();
}

PhotoSettings TForm1::PhotoSettingsNow()
{
    return ReadPhotoSettings();
}

FtpSettings TForm1::FtpSettingsNow()
{
    return ReadFtpSettings();
}

MotionSettings TForm1::MotionSettingsNow()
{
    return MotionSettings { Form5->Threshold(), Form5->Sensitivity() };
}

QString TForm1::ProgramFolder()
{
    return BaseFolder;
}

CaptureSource* TForm1::Camera()
{
    return CAM->Source();
}

bool TForm1::CameraDetected()
{
    return WebcamDetected;
}

void TForm1::ClearJournal()
{
    Memo1->clear();
}

void TForm1::AppendJournal(const QString& line, JournalLineKind kind)
{
    AppendJournalLine(line, kind);
}

void TForm1::ShowRefusal(const QString& text)
{
    Application::ShowMessage(text, this);
}

void TForm1::ShowError(const QString& text)
{
    Application::ShowError(text);
}

void TForm1::ShowDifference(int difference)
{
    Form5->ShowDifference(difference);
}

void TForm1::RunStateChanged(RunState state)
{
    const bool going = state != RunState::Idle;
    FTP1->setEnabled(!going);
    Photographies1->setEnabled(!going);
    Camrarseau1->setEnabled(!going);
    Bdetect->setEnabled(state != RunState::Timed);
    if (state == RunState::Motion)
        Form5->show();
    if (going)
        SetCaption(lancer, RunningCaption, RunningColour);
    else
        SetCaption(lancer, IdleCaption, IdleColour);
}

void TForm1::ShowWaiting(int pairs)
{
    Lattente->setText(WaitingText(pairs));
}
