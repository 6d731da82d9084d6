/*
 * Shows the video compression settings and turns the state of the controls into a
 * CompressionOptions value and back. Each list row carries an encoder name, which Chosen() looks
 * up to learn which options that compressor reads. setOptions() writes the controls and Options()
 * reads them; a new choice in the list goes through CompressorChanged() to setOptions() with that
 * compressor's defaults. EnableOptions() comes last in each of these paths, because it depends on
 * both the chosen compressor and the tick boxes.
 */
#include "controls/CompressorDialog.h"

#include "video/AviCompressors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <string>

namespace {
// The one compressor whose frames can be a picture's JPEG data as it is.
const char* const MotionJpegEncoder = "mjpeg";
// What the spin boxes show before the user ticks their option: one key frame
// a second at the window's default rate, and a rate of 300 KB a second.
const int InitialKeyFrameInterval = 12;
const int InitialDataRateKBps = 300;
} // namespace

CompressorDialog::CompressorDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Compression vidéo"));
    auto* grid = new QGridLayout(this);
    // The dialog takes the size its layout asks for, and the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    Compressor = new QComboBox(this);
    for (const AviCompressor& compressor : AviCompressors()) {
        Compressor->addItem(
            QString::fromStdString(compressor.description), QString::fromStdString(compressor.encoderName));
    }
    grid->addWidget(new QLabel(QStringLiteral("Compresseur :"), this), 0, 0);
    grid->addWidget(Compressor, 0, 1, 1, 2);

    QualityCaption = new QLabel(QStringLiteral("Qualité de la compression :"), this);
    Quality = new QSlider(Qt::Horizontal, this);
    Quality->setRange(1, 100);
    Quality->setPageStep(10);
    QualityValue = new QLabel(this);
    // Room for three digits from the start, so the slider keeps its width as the value goes from 9
    // to 100.
    QualityValue->setMinimumWidth(QualityValue->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    grid->addWidget(QualityCaption, 1, 0);
    grid->addWidget(Quality, 1, 1);
    grid->addWidget(QualityValue, 1, 2);

    KeyFrames = new QCheckBox(QStringLiteral("Image clé toutes les"), this);
    KeyFrameInterval = new QSpinBox(this);
    // Starts at 1 because 0 in CompressionOptions means that the option is off; the data rate
    // below follows the same rule.
    KeyFrameInterval->setRange(1, 1000);
    KeyFrameInterval->setValue(InitialKeyFrameInterval);
    KeyFrameInterval->setSuffix(QStringLiteral(" images"));
    grid->addWidget(KeyFrames, 2, 0);
    grid->addWidget(KeyFrameInterval, 2, 1);

    DataRate = new QCheckBox(QStringLiteral("Débit de données"), this);
    DataRateKBps = new QSpinBox(this);
    DataRateKBps->setRange(1, 1000000);
    DataRateKBps->setValue(InitialDataRateKBps);
    DataRateKBps->setSuffix(QStringLiteral(" Ko/s"));
    grid->addWidget(DataRate, 3, 0);
    grid->addWidget(DataRateKBps, 3, 1);

    CopyJpegBox = new QCheckBox(
        QStringLiteral(
            "Copier les images JPEG sans les recompresser\n(celles qui ont la taille de la vidéo)"),
        this);
    grid->addWidget(CopyJpegBox, 4, 0, 1, 3);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    grid->addWidget(Buttons, 5, 0, 1, 3);

    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the list is filled: the first addItem already changes the current
    // index, while the other controls do not exist yet.
    connect(Compressor, &QComboBox::currentIndexChanged, this, &CompressorDialog::CompressorChanged);
    connect(Quality, &QSlider::valueChanged, QualityValue,
        [this](int value) { QualityValue->setText(QString::number(value)); });
    connect(KeyFrames, &QCheckBox::toggled, this, &CompressorDialog::EnableOptions);
    connect(DataRate, &QCheckBox::toggled, this, &CompressorDialog::EnableOptions);
    // The first row was selected before the connection above, so its defaults are loaded by hand.
    CompressorChanged();
}

std::optional<CompressionOptions> CompressorDialog::Choose()
{
    // The copy box is not part of CompressionOptions, so it is saved and put back on its own.
    const CompressionOptions before = Options();
    const bool copyBefore = CopyJpegBox->isChecked();
    if (exec() == QDialog::Accepted)
        return Options();
    setOptions(before);
    CopyJpegBox->setChecked(copyBefore);
    return std::nullopt;
}

CompressionOptions CompressorDialog::Options() const
{
    CompressionOptions options;
    const AviCompressor* compressor = Chosen();
    // With no compressor found, the encoder name and the values stay as CompressionOptions
    // initialises them.
    if (compressor == nullptr)
        return options;
    options.encoderName = compressor->encoderName;
    // A disabled control still holds a value, so each one is read only when the compressor takes
    // it. A ticked key-frame box left over from another compressor adds nothing here.
    if (compressor->takesQuality)
        options.qualityPercent = Quality->value();
    if (compressor->takesKeyFrameInterval && KeyFrames->isChecked())
        options.keyFrameInterval = KeyFrameInterval->value();
    if (compressor->takesDataRate && DataRate->isChecked())
        options.dataRateKBps = DataRateKBps->value();
    return options;
}

void CompressorDialog::setOptions(const CompressionOptions& options)
{
    // findData gives -1 for an unknown name; row 0 is then selected.
    const int row = Compressor->findData(QString::fromStdString(options.encoderName));
    {
        // The values shown are these options', not the compressor's defaults.
        const QSignalBlocker quiet(Compressor);
        Compressor->setCurrentIndex(row >= 0 ? row : 0);
    }
    const AviCompressor* compressor = Chosen();
    const CompressionOptions defaults = compressor != nullptr ? compressor->defaults : CompressionOptions {};
    // A quality of 0 means none was given: with a default of 75, 0 shows 75, while 60 shows 60.
    const int quality = options.qualityPercent > 0 ? options.qualityPercent : defaults.qualityPercent;
    Quality->setValue(quality);
    // An option that is off only clears its tick box; the spin box keeps its last number, ready
    // for when the user ticks it again.
    KeyFrames->setChecked(options.keyFrameInterval > 0);
    if (options.keyFrameInterval > 0)
        KeyFrameInterval->setValue(options.keyFrameInterval);
    DataRate->setChecked(options.dataRateKBps > 0);
    if (options.dataRateKBps > 0)
        DataRateKBps->setValue(options.dataRateKBps);
    // Called outright because the list's signal was blocked and toggled is sent only when a tick
    // box really changes.
    EnableOptions();
}

bool CompressorDialog::CopyJpeg() const
{
    // The tick survives a change of compressor, so it counts only while the encoder is Motion
    // JPEG.
    return CopyJpegBox->isChecked() && Options().encoderName == MotionJpegEncoder;
}

void CompressorDialog::setCopyJpeg(bool value)
{
    CopyJpegBox->setChecked(value);
}

const AviCompressor* CompressorDialog::Chosen() const
{
    return FindAviCompressor(Compressor->currentData().toString().toStdString());
}

void CompressorDialog::CompressorChanged()
{
    const AviCompressor* compressor = Chosen();
    setOptions(compressor != nullptr ? compressor->defaults : CompressionOptions {});
}

void CompressorDialog::EnableOptions()
{
    const AviCompressor* compressor = Chosen();
    const bool quality = compressor != nullptr && compressor->takesQuality;
    const bool keyFrames = compressor != nullptr && compressor->takesKeyFrameInterval;
    const bool dataRate = compressor != nullptr && compressor->takesDataRate;
    QualityCaption->setEnabled(quality);
    Quality->setEnabled(quality);
    QualityValue->setEnabled(quality);
    // Written here as well as by the slider's signal, which stays silent when the value is
    // unchanged. The text is emptied when the compressor has no quality setting.
    QualityValue->setText(quality ? QString::number(Quality->value()) : QString());
    KeyFrames->setEnabled(keyFrames);
    KeyFrameInterval->setEnabled(keyFrames && KeyFrames->isChecked());
    DataRate->setEnabled(dataRate);
    DataRateKBps->setEnabled(dataRate && DataRate->isChecked());
    CopyJpegBox->setEnabled(compressor != nullptr && compressor->encoderName == MotionJpegEncoder);
}
