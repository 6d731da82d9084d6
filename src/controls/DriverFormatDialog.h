#pragma once

#include <QDialog>

class CaptureDriver;
class QListWidget;

// The capture driver's video format dialog: the frame sizes it offers, the
// one in use selected; OK switches to the chosen size.
class DriverFormatDialog : public QDialog {
    Q_OBJECT
public:
    DriverFormatDialog(CaptureDriver& driver, QWidget* parent);

    QListWidget* Sizes = nullptr;

    void accept() override;

private:
    CaptureDriver& driver;
};
