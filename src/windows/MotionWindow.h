#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QSlider;

// The motion window "Détection mouvement": the threshold and the sensitivity
// of the motion gate, and the difference value of its last check. Created once
// at start-up and shown without being modal; closing it only hides it, and the
// gate goes on reading its track bars. Their positions are not saved: every
// program start begins at 50 and 64.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // "Seuil = N%" follows Tseuil.
    void TseuilChange();
    // "Sensibilité = N" follows Tsensibilite.
    void TsensibiliteChange();

    // The threshold and sensitivity as they stand (read at every check).
    int Threshold() const;
    int Sensitivity() const;
    // Shows a difference value on PB; the bar's range is 0 to 100, so 101
    // shows as a full bar and -1 as an empty one.
    void ShowDifference(int difference);

    // The last difference value, 0 to 100.
    QProgressBar* PB = nullptr;
    // Threshold: 0 to 100, a percentage of the frame's pixels.
    QSlider* Tseuil = nullptr;
    QLabel* Label2 = nullptr;
    // Sensitivity: 0 to 255; the gate's tolerance is 255 minus it.
    QSlider* Tsensibilite = nullptr;
    QLabel* Label3 = nullptr;
};
