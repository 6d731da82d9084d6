#pragma once

#include "video/CompressionOptions.h"

#include <QDialog>
#include <optional>

struct AviCompressor;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSlider;
class QSpinBox;

// The video compressor dialog "Compression vidéo" that the AVI recorder shows
// when it asks the user (acShowDialog): the compressors of AviCompressors(),
// with the quality, the key-frame interval and the data rate enabled where the
// chosen compressor reads them. With Motion JPEG it also offers to copy the
// pictures' JPEG data into the video as it is.
//
// Made once by its window and shown again for each video: it keeps the last
// choice confirmed with OK; Cancel puts back what the controls showed before.
class CompressorDialog : public QDialog {
    Q_OBJECT
public:
    explicit CompressorDialog(QWidget* parent = nullptr);

    // Shows the dialog modally: the options as the controls stand on OK,
    // nothing on Cancel or the close box (the recorder then has no compressor).
    std::optional<CompressionOptions> Choose();

    // What OK answers: the compressor chosen, and for each option it reads the
    // value shown (0 where its tick box is off: every frame a key frame, no
    // data rate); 0 for the options it does not read.
    CompressionOptions Options() const;
    // Shows these options: the compressor of options.encoderName (the first
    // one when it is not in the list) and the values of the options it reads.
    void setOptions(const CompressionOptions& options);

    // True when the copy box is ticked and the compressor is Motion JPEG:
    // pictures whose JPEG data has the video's frame size go in undecoded.
    bool CopyJpeg() const;
    void setCopyJpeg(bool value);

    QComboBox* Compressor = nullptr;
    QLabel* QualityCaption = nullptr;
    QSlider* Quality = nullptr;
    QLabel* QualityValue = nullptr;
    QCheckBox* KeyFrames = nullptr;
    QSpinBox* KeyFrameInterval = nullptr;
    QCheckBox* DataRate = nullptr;
    QSpinBox* DataRateKBps = nullptr;
    QCheckBox* CopyJpegBox = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    // The compressor selected in the list (null only when the list is empty).
    const AviCompressor* Chosen() const;
    // A new compressor chosen in the list: its own default values.
    void CompressorChanged();
    // Enables each option where the chosen compressor reads it.
    void EnableOptions();
};
