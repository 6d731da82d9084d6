#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TImage;

// Where the network camera module (torvelle-netcam.so) is: the program's
// entry says so once at start-up; "Essayer" and the camera chosen by OK load
// it from there.
void SetNetworkCameraModule(const QString& path);
QString NetworkCameraModule();

// What "Essayer" saw of a network camera: one frame, or why there is none (the
// run's own words, with the address shown without its login).
struct CameraTrial {
    QImage frame;
    QString failure;
};

// The network camera dialog "Caméra réseau", opened modally from the main
// window's menu: the camera's address, login and password, "Essayer" to see
// one frame from it, OK to save the section [CAMERA] of torvelle.ini and run
// the capture over that camera, Annuler to change nothing. Made for each
// opening, from the section as the file holds it.
class TFcamera : public QDialog {
    Q_OBJECT
public:
    // The longest "Essayer" waits for a frame beyond the stream's own
    // connection time-out, in milliseconds.
    static constexpr int TrialMarginMs = 4000;

    explicit TFcamera(QWidget* parent = nullptr);

    // Connects to the camera of the fields and shows its first frame in
    // IMessai, or the reason it failed in Lmessage. The window's event loop
    // runs meanwhile (the module reads on a thread of its own); gives up after
    // the stream's connection time-out and TrialMarginMs.
    void BessayerClick();
    // OK: the address must be a network camera's; writes [CAMERA] (the
    // password protected), adds a journal line, closes, and connects the
    // main window's capture to that camera.
    void BitBtn1Click();

    QLabel* Label1;
    QLineEdit* Eadresse;
    QLabel* Label2;
    QLineEdit* Eident;
    QLabel* Label3;
    QLineEdit* Epass;
    QPushButton* Bessayer;
    TImage* IMessai;
    QLabel* Lmessage;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool trying = false;
};

// Tries the camera at address with the login, waiting with the event loop
// running; the frame, or the failure as the run would journal it.
CameraTrial TryNetworkCamera(const QString& address, const QString& user, const QString& password);
