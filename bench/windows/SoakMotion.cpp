// Soak of a motion run through the program's own windows: the built-in test
// camera at 640 x 480, the start button, and Timer2 driven as fast as the
// event loop turns instead of every 100 ms. Prints the resident memory after
// the first 1 000 ticks (the warm-up) and at the end, and fails (exit status 1)
// when it grew by more than 5 MB in between. With a threshold of 0 every tick
// takes a picture and adds two journal lines, so a warm-up past the journal's
// 100 000 lines (50 000 ticks) shows the picture path alone.
//   soak_motion [ticks (50000)] [threshold (50)] [warm-up ticks (1000)]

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
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {
long ResidentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long ticks = argc > 1 ? std::atol(argv[1]) : 50000;
    const int threshold = argc > 2 ? std::atoi(argv[2]) : 50;
    const long warmUpTicks = argc > 3 ? std::atol(argv[3]) : 1000;
    constexpr long allowedGrowthKb = 5 * 1024;

    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    const auto drivers = std::make_shared<TestCameraList>();
    InstallCaptureDrivers(drivers);
    ProgramWindows windows;
    Form1->show();

    long count = 0;
    long warmKb = 0;
    QObject::connect(Form1->Timer2, &QTimer::timeout, [&] {
        // Runs after the tick's own handler, connected first.
        ++count;
        if (count == warmUpTicks)
            warmKb = ResidentKilobytes();
        if (count == ticks) {
            Form1->lancer->click();
            application.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        Form3->Emouv->setChecked(true);
        Form5->Tseuil->setValue(threshold);
        Form1->lancer->click();
        Form1->Timer2->setInterval(0);
    });
    application.exec();

    const long endKb = ResidentKilobytes();
    const int lines = Form1->Memo1->blockCount();
    std::printf("ticks %ld, threshold %d, journal lines %d\n", count, threshold, lines);
    std::printf("resident after %ld ticks: %ld kB; at the end: %ld kB; growth %ld kB (allowed %ld kB)\n",
        warmUpTicks, warmKb, endKb, endKb - warmKb, allowedGrowthKb);
    InstallCaptureWindowMaker(nullptr);
    return endKb - warmKb <= allowedGrowthKb ? 0 : 1;
}
