#pragma once

#include "controls/Camera.h"
#include "delivery/FtpClient.h"
#include "run/RunHost.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWindow;
class RunCore;
class TImage;

// The main window: the live camera picture, the journal of the current run,
// the start/stop button, the menu that opens the other windows, the
// "Monitoring" switch and the manual snapshot button. Closing it ends the
// program.
//
// The controls and handlers keep the names the other windows use. The window
// is the view of the capture run (run/RunCore.h), which it owns: its run
// handlers (lancerClick, Timer1Timer, Timer2Timer, clicClick) forward to the
// run, and the run reads the settings, shows its journal, boxes and state
// through the window (MainWindowRun.cpp). The run watches CAM's capture
// window itself for the webcam's loss and return; the window tells it when
// CAM connects anew (ActivateCamera).
class TForm1 : public QMainWindow, private RunHost {
    Q_OBJECT
    // Made before the members that stand for its parts (ftp, Timer1, Timer2).
    std::unique_ptr<RunCore> run;

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QToolButton* Bdetect = nullptr;
    TCamera* CAM = nullptr;
    QCheckBox* moni = nullptr;
    QToolButton* clic = nullptr;
    TImage* IM = nullptr;
    QPushButton* lancer = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // "En attente : N" while N numbered pairs wait in the run's outbox; empty
    // when none.
    QLabel* Lattente = nullptr;

    // The FTP client of the deliveries (the run's). It keeps no settings: the
    // server, user and password come with each delivery, from the FTP
    // settings as they stand.
    FtpClient& ftp;
    // The run's timers, disabled at start: Timer1 drives a timed run, Timer2
    // a motion run.
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* Paramtres1 = nullptr;
    QAction* FTP1 = nullptr;
    QAction* Photographies1 = nullptr;
    // "Caméra réseau...": the network camera dialog (TFcamera); its accented
    // letters and dots dropped from the name as in Vido1.
    QAction* Camrarseau1 = nullptr;
    QAction* Vido1 = nullptr;
    QMenu* Aide1 = nullptr;
    QAction* Aide2 = nullptr;
    QAction* Apropos1 = nullptr;

    // Window created: fixes BaseFolder and activates the camera.
    void FormCreate();
    // Loads the settings file and brings the program to the front; runs on
    // the first showing of the window and whenever the focus comes back from
    // the motion window.
    void FormActivate();
    // Window closing: deactivates the camera, disconnects the FTP client and
    // releases the motion check's previous frame.
    void FormClose();
    // One preview frame: refreshes the live view from the frame itself.
    void CAMFrame(TCamera* Sender, std::uint32_t HndPreview, PVIDEOHDR lpVHdr);
    // Activates CAM (which may throw: no capture window, no webcam) and has
    // the run watch the capture window it made, whatever the activation
    // gave: a webcam lost on an earlier connection is no longer awaited.
    void ActivateCamera();
    // Switches between the live view (preview) and the frozen view (overlay).
    void moniClick();
    void clicClick();
    void BdetectClick();
    void FTP1Click();
    void Photographies1Click();
    // Opens the network camera dialog; its OK runs the capture over that camera.
    void Camrarseau1Click();
    void Vido1Click();
    void Aide2Click();
    void SpeedButton1Click();
    void lancerClick();
    void Timer1Timer();
    void Timer2Timer();

    // The capture run this window shows.
    RunCore& Run() { return *run; }
    const RunCore& Run() const { return *run; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void ConnectHandlers();
    void FocusWindowChanged(QWindow* window);
    bool AllWindowsExist() const;

    // What the run asks of its view (RunHost.h), in MainWindowRun.cpp: the
    // dialogs' fields as they stand, the capture component's seam, Memo1,
    // the boxes, the motion window's bar, the caption and menus.
    PhotoSettings PhotoSettingsNow() override;
    FtpSettings FtpSettingsNow() override;
    MotionSettings MotionSettingsNow() override;
    QString ProgramFolder() override;
    CaptureSource* Camera() override;
    bool CameraDetected() override;
    void ClearJournal() override;
    void AppendJournal(const QString& line, JournalLineKind kind) override;
    void ShowRefusal(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowDifference(int difference) override;
    void RunStateChanged(RunState state) override;
    void ShowWaiting(int pairs) override;

    bool shownOnce = false;
    bool activatedOnce = false;
    QPointer<QWindow> focusWindow;
};
