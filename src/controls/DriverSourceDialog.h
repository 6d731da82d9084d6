#pragma once

#include <QDialog>
#include <cstdint>

class CaptureDriver;
class QLabel;

// The capture driver's video source dialog: one line per setting of the
// device (a slider, a tick box or a list), each change applied at once;
// "Valeurs par défaut" puts every setting back to the device's default.
class DriverSourceDialog : public QDialog {
    Q_OBJECT
public:
    DriverSourceDialog(CaptureDriver& driver, QWidget* parent);

    // The last refusal of the device, empty when the last change took.
    QLabel* Problem = nullptr;

private:
    void Apply(std::uint32_t id, std::int32_t value);
    void Build();

    CaptureDriver& driver;
    QWidget* settings = nullptr;
};
