// The occasions on which the main window's activation reloads torvelle.ini:
// the first showing of the main window, and each return of the focus from the
// motion window; never after a modal window closes, nor when the focus comes
// from elsewhere. Runs the program's six windows as the entry creates them.

#include "EventLoop.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "SettingsFixtures.h"
#include "windows/Application.h"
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
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QByteArray settingsFile = "[FTP]\r\nServeur=ftp.fichier.fr\r\n"
                                "[PHOTO]\r\np\xe9riode1=30\r\nQualit\xe9=70\r\n";

class Activation : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Application::setPresentation(Application::Presentation::Headless);
        // Started in its own folder, as a user starts it.
        home = new ScratchFolder(ScratchFolder::CurrentDirectory::ThisFolder);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home->Folder() + "config"));
        WriteBytes(QString::fromStdString(home->Folder() + "torvelle.ini"), settingsFile);

        windows = new ProgramWindows;
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        // The first activation runs from the event loop.
        ASSERT_TRUE(QTest::qWaitFor([] { return FieldsHoldTheFile(); }, 10000));
    }

    // Each occasion starts with the main window in front and with fields that
    // differ from the file, as after an edit closed with the close box.
    void SetUp() override
    {
        ActivateMainWindow();
        Form3->TB->setValue(40);
        Form3->Eperiode1->setText(QStringLiteral("5"));
        Form2->Eserveur->setText(QStringLiteral("typed"));
    }

    // Brings the main window to the front and lets a few turns of the event
    // loop go by, in which its activation handler, if it is to run, has run.
    static void ActivateMainWindow()
    {
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        RunTimerTurns(10, 3);
    }

    // The fields hold the file again, within a generous limit.
    static bool Reloaded()
    {
        return QTest::qWaitFor([] { return FieldsHoldTheFile(); }, 10000);
    }

    static bool FieldsHoldTheFile()
    {
        return Form3->TB->value() == 70 && Form3->Eperiode1->text() == QStringLiteral("30")
            && Form2->Eserveur->text() == QStringLiteral("ftp.fichier.fr");
    }

    static bool FieldsHoldTheEdits()
    {
        return Form3->TB->value() == 40 && Form3->Eperiode1->text() == QStringLiteral("5")
            && Form2->Eserveur->text() == QStringLiteral("typed");
    }

    static void TearDownTestSuite()
    {
        delete windows;
        windows = nullptr;
        delete home;
        home = nullptr;
    }

    static inline ProgramWindows* windows = nullptr;
    static inline ScratchFolder* home = nullptr;
};

TEST_F(Activation, FirstShowingLoadedTheFile)
{
    // SetUp has edited the fields since; the load at start-up is seen in the
    // fields that SetUp leaves alone.
    EXPECT_EQ(Form3->Evignettes->text(), QStringLiteral("80"));
    EXPECT_EQ(Form3->Eperiode2->text(), QStringLiteral("10"));
    EXPECT_EQ(Form3->Emax->text(), QStringLiteral("1440"));
    EXPECT_EQ(Form3->Edossier->text(), QDir::currentPath() + u'/');
}

TEST_F(Activation, ClosingAModalWindowDoesNotReload)
{
    for (QDialog* dialog : { static_cast<QDialog*>(Form2), static_cast<QDialog*>(Form3),
             static_cast<QDialog*>(Form4), static_cast<QDialog*>(Fvideo) }) {
        QTimer::singleShot(20, dialog, [dialog] {
            EXPECT_TRUE(dialog->isVisible());
            dialog->close();
        });
        dialog->exec();
        ActivateMainWindow();
        EXPECT_TRUE(FieldsHoldTheEdits()) << dialog->windowTitle().toStdString();
    }
}

TEST_F(Activation, ComingBackFromTheMotionWindowReloads)
{
    Form5->show();
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    EXPECT_TRUE(FieldsHoldTheEdits());
    ActivateMainWindow();
    EXPECT_TRUE(Reloaded());
    Form5->hide();
}

TEST_F(Activation, ClosingTheMotionWindowReloads)
{
    Form5->show();
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    Form5->close();
    ActivateMainWindow();
    EXPECT_TRUE(Reloaded());
}

// The user leaves the program from the motion window and comes back by
// clicking into the main window: the focus passes from the motion window to
// the main window, with a time in another application between.
TEST_F(Activation, ComingBackFromTheMotionWindowThroughAnotherApplicationReloads)
{
    Form5->show();
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    // What the window system reports when another application takes the focus.
    emit qApp->focusWindowChanged(nullptr);
    EXPECT_TRUE(FieldsHoldTheEdits());
    ActivateMainWindow();
    EXPECT_TRUE(Reloaded());
    Form5->hide();
}

TEST_F(Activation, ComingBackFromAnotherApplicationToTheMainWindowDoesNotReload)
{
    emit qApp->focusWindowChanged(nullptr);
    emit qApp->focusWindowChanged(Form1->windowHandle());
    EXPECT_TRUE(FieldsHoldTheEdits());
}

TEST_F(Activation, FocusFromAnotherWindowDoesNotReload)
{
    QWidget stranger; // stands for another application's window
    stranger.show();
    stranger.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stranger));
    ActivateMainWindow();
    EXPECT_TRUE(FieldsHoldTheEdits());
}
} // namespace
