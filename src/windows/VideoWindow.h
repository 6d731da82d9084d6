#pragma once

#include "video/AviRecorder.h"
#include "video/VideoCompilation.h"

#include <QDialog>

class CompressorDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TImage;

// The video window "Compilation vidéo": turns a folder of numbered pictures
// (image_0001.jpg onwards) into video.avi in that folder, at 1 to 25 pictures a
// second and with the compressor the user chooses, then opens the video with
// the desktop. Created once at start-up and shown modally from the main
// window's menu; it keeps its folder, rate and preview between showings.
//
// "CREER" and "STOP" are one button: the compilation runs inside its click and
// serves the pending window messages after every frame, so a second click
// (served there) asks it to stop before its next picture.
class TFvideo : public QDialog {
    Q_OBJECT
public:
    explicit TFvideo(QWidget* parent = nullptr);
    ~TFvideo() override;

    // Window created: every part of it painted off screen first.
    void FormCreate();
    // Chooses the picture folder with the folder chooser and shows its
    // image_0001.jpg; choosing nothing changes nothing.
    void BdossierClick();
    // Starts a compilation of the folder of EdossierV at the rate of tbims, or
    // asks the running one to stop.
    void BcreerClick();
    // The rate label follows the track bar: "12 i/s".
    void tbimsChange();

    // True when no compilation runs, or the running one has been asked to stop.
    bool Stopped() const { return compilation.Stopped(); }

    QLabel* Label10 = nullptr;
    QToolButton* Bdossier = nullptr;
    QLineEdit* EdossierV = nullptr;
    TImage* IM = nullptr;
    QSlider* tbims = nullptr;
    QLabel* lims = nullptr;
    QLabel* Lim = nullptr;
    QPushButton* Bcreer = nullptr;
    // Writes the video; its overwrite question is a Yes/No box and its
    // compressor dialog is Compression.
    TAVIRecorder AVIRecorder1;
    CompressorDialog* Compression = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void ConnectCompilation();

    // Over AVIRecorder1, so declared after it.
    VideoCompilation compilation { AVIRecorder1 };
};
