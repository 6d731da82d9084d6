// The capture driver's own dialogs over the test camera: the format dialog
// lists its sizes and switches to the one chosen; the source dialog shows its
// settings and applies each change at once.

#include "capture/TestCamera.h"
#include "controls/DriverFormatDialog.h"
#include "controls/DriverSourceDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {
TEST(DriverFormatDialog, ListsTheSizesWithTheCurrentOneChosenAndSwitchesOnOk)
{
    TestCamera camera;
    DriverFormatDialog dialog(camera, nullptr);
    QStringList shown;
    for (int row = 0; row < dialog.Sizes->count(); ++row)
        shown << dialog.Sizes->item(row)->text();
    // The order matters as well as the sizes, because the rows chosen below are indexes into this
    // list: row 3 is 1280 x 720 and row 0 is 320 x 240.
    EXPECT_EQ(shown, (QStringList { "320 x 240", "352 x 288", "640 x 480", "1280 x 720", "1920 x 1080" }));
    ASSERT_NE(dialog.Sizes->currentItem(), nullptr);
    EXPECT_EQ(dialog.Sizes->currentItem()->text(), "640 x 480");

    dialog.Sizes->setCurrentRow(3);
    // Called directly, without a modal loop. Selecting a row does not switch the camera by itself;
    // accepting does.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(camera.CurrentFrameSize(), (FrameSize { 1280, 720 }));

    DriverFormatDialog cancelled(camera, nullptr);
    cancelled.Sizes->setCurrentRow(0);
    cancelled.reject();
    EXPECT_EQ(camera.CurrentFrameSize(), (FrameSize { 1280, 720 })) << "cancel changes nothing";
}

TEST(DriverSourceDialog, ChangesApplyAtOnceAndDefaultsPutThemBack)
{
    TestCamera camera;
    DriverSourceDialog dialog(camera, nullptr);
    const QList<QSlider*> sliders = dialog.findChildren<QSlider*>();
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    // Exactly one of each, so index 0 below is sure to be the control meant.
    ASSERT_EQ(sliders.size(), 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(sliders[0]->minimum(), -64);
    EXPECT_EQ(sliders[0]->maximum(), 64);
    EXPECT_TRUE(boxes[0]->isChecked());

    sliders[0]->setValue(20);
    boxes[0]->setChecked(false);
    // The slider drives control 0 and the box control 1, which holds 0 or 1. Both are read from
    // the camera with no OK pressed.
    EXPECT_EQ(camera.Controls()[0].value, 20);
    EXPECT_EQ(camera.Controls()[1].value, 0);
    EXPECT_TRUE(dialog.Problem->text().isEmpty());

    QPushButton* defaults = nullptr;
    // The button is found by its caption, so changing that text makes the assertion below fail.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Valeurs par défaut")
            defaults = button;
    }
    ASSERT_NE(defaults, nullptr);
    defaults->click();
    EXPECT_EQ(camera.Controls()[0].value, 0);
    EXPECT_EQ(camera.Controls()[1].value, 1);
    // Searched again, since the widgets found earlier may have been replaced by the click. The
    // count of one shows that no old slider remains beside the new one.
    const QList<QSlider*> rebuilt = dialog.findChildren<QSlider*>();
    ASSERT_EQ(rebuilt.size(), 1);
    EXPECT_EQ(rebuilt[0]->value(), 0) << "the dialog shows the values the device has now";
}
} // namespace
