/*
 * Builds the motion window at fixed pixel positions and keeps its two captions in step with its
 * track bars. A slider that changes value, moved by the user or set by code, triggers a handler
 * that rewrites its caption from the new value. The sliders are the only place the two settings
 * are held, so the getters read them directly. The difference travels the other way, from the
 * caller to the progress bar.
 */
#include "windows/MotionWindow.h"

#include "windows/Application.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <algorithm>

namespace {
QFont PixelFont(int pixelHeight)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // Pixels rather than points, so that the text keeps fitting the fixed geometry whatever the
    // screen's DPI.
    font.setPixelSize(pixelHeight);
    return font;
}

QLabel* BlueLabel(QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(PixelFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    return label;
}

QSlider* TrackBar(QWidget* parent, const QRect& place, int maximum, int position, int step)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setGeometry(place);
    // The range goes first because QSlider clamps a value to the range in force when it is set.
    bar->setRange(0, maximum);
    bar->setValue(position);
    bar->setPageStep(step);
    bar->setTickInterval(step);
    bar->setTickPosition(QSlider::TicksAbove);
    return bar;
}
} // namespace

TForm5::TForm5(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Détection mouvement"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(PixelFont(11));
    setFixedSize(288, 134);
    move(307, 277);

    PB = new QProgressBar(this);
    PB->setGeometry(16, 8, 257, 9);
    PB->setRange(0, 100);
    PB->setValue(50);
    PB->setTextVisible(false);

    Tseuil = TrackBar(this, QRect(8, 24, 273, 33), 100, 50, 10);
    Label2 = BlueLabel(this, QRect(16, 56, 257, 17));
    Label2->setText(QStringLiteral("Seuil = 50%"));

    Tsensibilite = TrackBar(this, QRect(7, 80, 273, 33), 255, 64, 16);
    Label3 = BlueLabel(this, QRect(16, 112, 257, 17));
    Label3->setText(QStringLiteral("Sensibilité = 64"));

    using Application::Handler;
    // The starting positions were set before these connections, so no handler ran for them: the
    // first captions are written by hand above and must match the positions given to TrackBar.
    connect(Tseuil, &QSlider::valueChanged, this, Handler(this, &TForm5::TseuilChange));
    connect(Tsensibilite, &QSlider::valueChanged, this, Handler(this, &TForm5::TsensibiliteChange));
}

void TForm5::TseuilChange()
{
    Label2->setText(QStringLiteral("Seuil = %1%").arg(Tseuil->value()));
}

void TForm5::TsensibiliteChange()
{
    Label3->setText(QStringLiteral("Sensibilité = %1").arg(Tsensibilite->value()));
}

int TForm5::Threshold() const
{
    return Tseuil->value();
}

int TForm5::Sensitivity() const
{
    return Tsensibilite->value();
}

void TForm5::ShowDifference(int difference)
{
    // QProgressBar ignores a value outside its range: without the clamp, 101 would leave the
    // previous reading on the bar instead of filling it.
    PB->setValue(std::clamp(difference, PB->minimum(), PB->maximum()));
}
