/*
 * Defines the pointers through which the windows find each other, and the owner that fills and
 * clears them. The windows are created without a parent, so the owner's destructor has to delete
 * them itself.
 */
#include "windows/ProgramWindows.h"

#include "folders/LinuxShellNamespace.h"
#include "windows/FolderChooser.h"
#include "windows/FtpDialog.h"
#include "windows/MainWindow.h"
#include "windows/MotionWindow.h"
#include "windows/PhotoDialog.h"
#include "windows/ProgramIcon.h"
#include "windows/VideoWindow.h"

#include <QApplication>

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;
TForm5* Form5 = nullptr;
TFvideo* Fvideo = nullptr;

QString BaseFolder;

ProgramWindows::ProgramWindows()
    : ProgramWindows(std::make_shared<LinuxShellNamespace>())
{
}

ProgramWindows::ProgramWindows(std::shared_ptr<ShellNamespace> shell)
{
    // Every window without an icon of its own (all of them, and the message
    // boxes) shows the application's.
    QApplication::setWindowIcon(ProgramIcon());
    // A pointer is set only once its window's constructor has returned: TForm3's constructor can
    // use Form1, but not yet Form3 or Form4.
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4(std::move(shell));
    Form5 = new TForm5;
    Fvideo = new TFvideo;
}

// Form1 goes last, so the other windows' destructors can still reach the main window.
ProgramWindows::~ProgramWindows()
{
    delete Fvideo;
    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    Fvideo = nullptr;
    Form5 = nullptr;
    Form4 = nullptr;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}
