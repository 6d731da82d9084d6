// The program's icon: drawn from its own picture, and shown by every window
// and message box without one being set on each.

#include "windows/ProgramIcon.h"

#include "ScratchFolder.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCameraList.h"
#include "windows/FolderChooser.h"
#include "windows/FtpDialog.h"
#include "windows/MainWindow.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramWindows.h"
#include "windows/VideoWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {
// The colour at (x, y) of a picture drawn on a 128-pixel square, the
// drawing's own size.
QRgb At(const QImage& picture, int x, int y)
{
    return picture.pixel(x * picture.width() / 128, y * picture.height() / 128);
}

TEST(ProgramIconTest, IsTheProgramsPictureAtEverySize)
{
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : { 16, 32, 48, 256 })
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;

    // Points of the drawing: the green disc that publishes, the red light,
    // the blue ring of the body, and the transparent corner.
    const QImage picture = icon.pixmap(128).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(128, 128));
    struct Point {
        const char* what;
        int x, y;
        QRgb colour;
    };
    const Point points[] = {
        { "green disc", 115, 96, qRgb(0x00, 0x80, 0x00) },
        { "red light", 84, 31, qRgb(0xFF, 0x00, 0x00) },
        { "blue ring", 60, 12, qRgb(0x00, 0x00, 0xFF) },
    };
    for (const Point& point : points) {
        const QRgb seen = At(picture, point.x, point.y);
        EXPECT_EQ(qAlpha(seen), 255) << point.what;
        EXPECT_LE(std::abs(qRed(seen) - qRed(point.colour)) + std::abs(qGreen(seen) - qGreen(point.colour))
                + std::abs(qBlue(seen) - qBlue(point.colour)),
            24)
            << point.what;
    }
    EXPECT_EQ(qAlpha(At(picture, 2, 2)), 0) << "corner";
}

// The program's six windows, as its entry makes them, over the test camera.
TEST(ProgramIconTest, EveryWindowShowsIt)
{
    ScratchFolder folder { ScratchFolder::CurrentDirectory::ThisFolder };
    InstallCaptureDrivers(std::make_shared<TestCameraList>());
    QApplication::setWindowIcon(QIcon());
    {
        ProgramWindows windows;
        const QImage programs = ProgramIcon().pixmap(32).toImage();
        QMessageBox box;
        const std::vector<std::pair<const char*, QWidget*>> shown
            = { { "TForm1", Form1 }, { "TForm2", Form2 }, { "TForm3", Form3 }, { "TForm4", Form4 },
                  { "TForm5", Form5 }, { "TFvideo", Fvideo }, { "a message box", &box } };
        for (const auto& [name, window] : shown) {
            ASSERT_NE(window, nullptr) << name;
            EXPECT_EQ(window->windowIcon().pixmap(32).toImage(), programs) << name;
        }
    }
    InstallCaptureWindowMaker(nullptr);
}
} // namespace
