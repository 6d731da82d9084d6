// The video compressor dialog: the compressors the recorder offers, each
// option enabled where the compressor reads it, OK and Cancel as the recorder
// takes them, and the JPEG copy offered with Motion JPEG only.

#include "controls/CompressorDialog.h"

#include "VideoTestSupport.h"
#include "platform/Exception.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace videotest;

namespace {
void Select(CompressorDialog& dialog, const std::string& encoderName)
{
    const int row = dialog.Compressor->findData(QString::fromStdString(encoderName));
    ASSERT_GE(row, 0) << encoderName;
    dialog.Compressor->setCurrentIndex(row);
}

// Runs `answer` inside the dialog's modal loop, then presses the button.
void AnswerWhenShown(
    CompressorDialog& dialog, QDialogButtonBox::StandardButton button, std::function<void()> answer = [] {})
{
    QTimer::singleShot(0, &dialog, [&dialog, button, answer] {
        EXPECT_TRUE(dialog.isVisible());
        answer();
        dialog.Buttons->button(button)->click();
    });
}

TEST(CompressorDialog, ListsTheRecordersCompressorsWithTheFirstChosen)
{
    CompressorDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Compression vidéo");
    const std::vector<AviCompressor>& compressors = AviCompressors();
    ASSERT_EQ(dialog.Compressor->count(), static_cast<int>(compressors.size()));
    for (std::size_t i = 0; i < compressors.size(); ++i) {
        const int row = static_cast<int>(i);
        EXPECT_EQ(dialog.Compressor->itemText(row).toStdString(), compressors[i].description);
        EXPECT_EQ(dialog.Compressor->itemData(row).toString().toStdString(), compressors[i].encoderName);
    }
    EXPECT_EQ(dialog.Compressor->currentIndex(), 0);
    EXPECT_EQ(dialog.Options(), compressors.front().defaults);
    EXPECT_EQ(dialog.Buttons->button(QDialogButtonBox::Cancel)->text(), "Annuler");
}

// Each compressor enables exactly the options it reads, shows its defaults,
// and OK answers what the enabled controls show and 0 for the others.
TEST(CompressorDialog, EachCompressorEnablesTheOptionsItReads)
{
    for (const AviCompressor& compressor : AviCompressors()) {
        SCOPED_TRACE(compressor.encoderName);
        CompressorDialog dialog;
        Select(dialog, compressor.encoderName);
        EXPECT_EQ(dialog.Options(), compressor.defaults) << "a compressor chosen shows its own defaults";
        EXPECT_EQ(dialog.Quality->isEnabled(), compressor.takesQuality);
        EXPECT_EQ(dialog.QualityCaption->isEnabled(), compressor.takesQuality);
        EXPECT_EQ(dialog.QualityValue->text().isEmpty(), !compressor.takesQuality);
        EXPECT_EQ(dialog.KeyFrames->isEnabled(), compressor.takesKeyFrameInterval);
        EXPECT_EQ(dialog.DataRate->isEnabled(), compressor.takesDataRate);
        EXPECT_EQ(dialog.CopyJpegBox->isEnabled(), compressor.encoderName == "mjpeg");
        EXPECT_FALSE(dialog.KeyFrameInterval->isEnabled()) << "until its box is ticked";
        EXPECT_FALSE(dialog.DataRateKBps->isEnabled()) << "until its box is ticked";

        dialog.Quality->setValue(37);
        dialog.KeyFrames->setChecked(true);
        dialog.KeyFrameInterval->setValue(24);
        dialog.DataRate->setChecked(true);
        dialog.DataRateKBps->setValue(700);
        EXPECT_EQ(dialog.KeyFrameInterval->isEnabled(), compressor.takesKeyFrameInterval);
        EXPECT_EQ(dialog.DataRateKBps->isEnabled(), compressor.takesDataRate);
        CompressionOptions expected;
        expected.encoderName = compressor.encoderName;
        expected.qualityPercent = compressor.takesQuality ? 37 : 0;
        expected.keyFrameInterval = compressor.takesKeyFrameInterval ? 24 : 0;
        expected.dataRateKBps = compressor.takesDataRate ? 700 : 0;
        EXPECT_EQ(dialog.Options(), expected);
    }
}

TEST(CompressorDialog, TheQualityLabelFollowsTheSlider)
{
    CompressorDialog dialog;
    Select(dialog, "mjpeg");
    EXPECT_EQ(dialog.QualityValue->text(), "90");
    dialog.Quality->setValue(12);
    EXPECT_EQ(dialog.QualityValue->text(), "12");
}

// OK answers the options shown; Cancel answers nothing and the dialog shows
// again what it showed before it opened.
TEST(CompressorDialog, OkAnswersTheOptionsAndCancelPutsTheControlsBack)
{
    CompressorDialog dialog;
    AnswerWhenShown(dialog, QDialogButtonBox::Ok, [&] {
        Select(dialog, "mpeg4");
        dialog.Quality->setValue(60);
        dialog.KeyFrames->setChecked(true);
        dialog.KeyFrameInterval->setValue(30);
    });
    const std::optional<CompressionOptions> chosen = dialog.Choose();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (CompressionOptions { "mpeg4", 60, 30, 0 }));
    EXPECT_FALSE(dialog.isVisible());

    AnswerWhenShown(dialog, QDialogButtonBox::Cancel, [&] {
        EXPECT_EQ(dialog.Options(), *chosen) << "the last choice is shown again";
        Select(dialog, "mjpeg");
        dialog.Quality->setValue(5);
        dialog.CopyJpegBox->setChecked(true);
    });
    EXPECT_EQ(dialog.Choose(), std::nullopt);
    EXPECT_EQ(dialog.Options(), *chosen);
    EXPECT_FALSE(dialog.CopyJpegBox->isChecked());

    // The close box is a Cancel too.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_EQ(dialog.Choose(), std::nullopt);
}

// The copy is offered with Motion JPEG only: a tick left from it means nothing
// for another compressor.
TEST(CompressorDialog, CopiesJpegDataOnlyWithMotionJpeg)
{
    CompressorDialog dialog;
    Select(dialog, "mjpeg");
    EXPECT_FALSE(dialog.CopyJpeg()) << "not ticked at first";
    dialog.CopyJpegBox->setChecked(true);
    EXPECT_TRUE(dialog.CopyJpeg());
    Select(dialog, "mpeg4");
    EXPECT_FALSE(dialog.CopyJpegBox->isEnabled());
    EXPECT_FALSE(dialog.CopyJpeg());
    Select(dialog, "mjpeg");
    EXPECT_TRUE(dialog.CopyJpeg());
}

// The dialog as the recorder's compressor dialog: OK opens the compressor
// chosen with its options, written as ffprobe reads it; Cancel leaves no
// compressor, so the recording fails and leaves no file.
TEST(CompressorDialog, AnswersTheRecorder)
{
    ScratchFolder folder;
    CompressorDialog dialog;
    TAVIRecorder recorder;
    recorder.OnChooseCompression = [&dialog] { return dialog.Choose(); };
    recorder.setCompressor(acShowDialog);
    recorder.setWidth(64);
    recorder.setHeight(48);
    recorder.setFPS(10);
    recorder.setFilename(folder.File("video.avi"));

    AnswerWhenShown(dialog, QDialogButtonBox::Ok, [&] {
        Select(dialog, "mpeg4");
        dialog.KeyFrames->setChecked(true);
        dialog.KeyFrameInterval->setValue(2);
    });
    ASSERT_TRUE(recorder.OpenVideo());
    EXPECT_EQ(recorder.Options(), (CompressionOptions { "mpeg4", 90, 2, 0 }));
    for (int step = 0; step < 4; ++step)
        recorder.AddVideoFrame(ScenePicture(64, 48, step));
    recorder.CloseVideo(false);
    const ProbedVideo video = ProbeVideo(folder.File("video.avi"));
    EXPECT_EQ(video.codecName, "mpeg4");
    EXPECT_EQ(video.decodedFrames, 4);
    EXPECT_EQ(video.keyFlags, "K_K_") << "a key frame every second frame";

    std::filesystem::remove(folder.File("video.avi"));
    AnswerWhenShown(dialog, QDialogButtonBox::Cancel);
    try {
        recorder.OpenVideo();
        ADD_FAILURE() << "Cancel must leave no compressor";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Cannot make compressed stream. No such compressor found");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("video.avi")));
}
} // namespace
