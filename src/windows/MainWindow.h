#pragma once

#include "controls/Camera.h"
#include "delivery/FtpClient.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWindow;
class SnapshotCycle;
class TImage;

// The main window: the live camera picture, the journal of the current run,
// the start/stop button, the menu that opens the other windows, the
// "Monitoring" switch and the manual snapshot button. Closing it ends the
// program.
//
// The controls and handlers keep the names the other windows use. The run's
// handlers (lancerClick, Timer1Timer, Timer2Timer, clicClick, and the
// webcam's loss and return) are in MainWindowRun.cpp.
class TForm1 : public QMainWindow {
    Q_OBJECT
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

    // The FTP client of the deliveries; its host, user and password are set
    // from the FTP settings before each use.
    FtpClient ftp;
    // Disabled at start: Timer1 drives a timed run, Timer2 a motion run.
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* Paramtres1 = nullptr;
    QAction* FTP1 = nullptr;
    QAction* Photographies1 = nullptr;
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
    // The webcam stopped working, or is back after that: says so in the
    // journal (headless, on standard error too). Meanwhile the run goes on
    // and its ticks fail for want of a frame, with one error box at most.
    void CAMWebcamLost(TCamera* Sender, const QString& reason);
    void CAMWebcamFound(TCamera* Sender);
    // Switches between the live view (preview) and the frozen view (overlay).
    void moniClick();
    void clicClick();
    void BdetectClick();
    void FTP1Click();
    void Photographies1Click();
    void Vido1Click();
    void Aide2Click();
    void SpeedButton1Click();
    void lancerClick();
    void Timer1Timer();
    void Timer2Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void ConnectHandlers();
    void FocusWindowChanged(QWindow* window);
    bool AllWindowsExist() const;
    // Runs one tick of the run, unless another one is in progress or the
    // webcam is lost and a tick has already shown it.
    void RunTick(const std::function<void(SnapshotCycle&)>& step);
    // The snapshot cycle of the ticks and the manual snapshot, made on first
    // use and kept until the window closes, so that its frame buffers serve
    // every tick.
    SnapshotCycle& Cycle();

    // The webcam is lost (until it is found again or reconnected), and a
    // tick has failed for it since.
    bool webcamLost = false;
    bool webcamLossShown = false;
    std::unique_ptr<SnapshotCycle> cycle;
    // Whether the last grab of the cycle gave no frame.
    bool grabGaveNoFrame = false;
    bool shownOnce = false;
    bool activatedOnce = false;
    QPointer<QWindow> focusWindow;
};
