// The program started as the desktop menu starts it (--own-folder): it works in
// a folder of its own, made on the first start with the installed help page
// copied in, and leaves its current folder alone; started from a shell it
// works in the current folder. The program itself, headless, in a home folder
// of the test's own.

#include "JournalLines.h"
#include "QtFileBytes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// A device path that does not exist ends the program with status 2 and the message below, so the
// tests that look only at the folder can use Run and need no capture.
const QString NoCamera = QStringLiteral("--camera=/dev/torvelle-no-such-camera");
const QString NoWebcamMessage = QStringLiteral("ATTENTION ! Pas de webcam détectée !");

// GoogleTest builds a new fixture for every test, so each one gets its own scratch tree. Start
// points the program at it through the environment and the working folder, and the tests then read
// back what the program left on disk.
class OwnFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the folders are made, because an invalid scratch folder would leave the
        // paths below without their root.
        ASSERT_TRUE(scratch.isValid());
        // The Torvelle folder in the home is left out on purpose: making it is the program's work.
        for (const QString& folder : { home, current, data + "/torvelle", runtime })
            ASSERT_TRUE(QDir().mkpath(folder));
        // Qt warns on standard error about a runtime folder that others can use, and one test
        // expects standard error to be empty.
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The help page as the package installs it, found through the XDG data
        // folders: in the build tree there is none beside the program.
        WriteBytes(data + "/torvelle/index.htm", installedPage);
    }

    // An ASSERT in a helper leaves only the helper, so after a failed start the calling test still
    // goes on, with the failure recorded.
    void Start(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // Set as well as HOME, since a value inherited from the session would send the program to
        // the user's own user-dirs.dirs.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
        // Replaces the list instead of extending it, so the system's usual data folders are not
        // searched and the page under data is the one expected.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), data);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(current);
        program.start(QStringLiteral(TORVELLE_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Runs the program to its end; answers its exit status.
    int Run(const QStringList& arguments)
    {
        Start(arguments);
        EXPECT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        return program.exitCode();
    }

    // Runs a headless capture until its journal says a picture was taken (a
    // minute at most), then stops it with SIGTERM; answers the journal.
    QStringList RunUntilPicture(const QStringList& arguments)
    {
        Start(arguments);
        QStringList lines;
        // 600 waits of 100 ms make the minute. A wait ends early when output comes, so a program
        // that writes much uses up the turns sooner.
        for (int wait = 0; wait < 600 && !lines.contains(acquired); ++wait) {
            // Empties the buffer before waiting again, as one read can bring several lines and
            // waitForReadyRead reports only new data. The newline is cut off because a line has to
            // equal the awaited one exactly.
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).chopped(1);
            if (lines.contains(acquired) || program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(100);
        }
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(15000));
        // Status 0 after SIGTERM means the program caught the signal and ended in order, where an
        // unhandled one would have killed it.
        EXPECT_EQ(program.exitCode(), 0);
        return lines;
    }

    // Reading takes the text out of the process, so a second call gives only what came since. A
    // test that needs it twice keeps it in a variable.
    QString Errors() { return QString::fromUtf8(program.readAllStandardError()); }

    // Reached with a live process when a wait above ran out; it is ended here so that it does not
    // outlast the scratch folder.
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Writes the file, making its folder first.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        WriteBytes(path, bytes);
    }

    // torvelle.ini with a picture every second, in Windows-1252 as the program writes it.
    static void WriteQuickSettings(const QString& folder)
    {
        // The escape \xe9 ends at the r, which is no hexadecimal digit. A letter from a to f in
        // that place would be read as part of the number.
        WriteFile(folder + "/torvelle.ini", QByteArray("[PHOTO]\r\np\xe9riode1=1\r\n"));
    }

    static bool IsEmptyFolder(const QString& path)
    {
        // Hidden entries count too, or a dot file left by the program would go unnoticed. A folder
        // that does not exist also answers true.
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    // Declared first because the paths below are initialised from it; for the same reason the tree
    // is deleted after the process object is gone.
    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString current = scratch.filePath(QStringLiteral("current"));
    const QString data = scratch.filePath(QStringLiteral("data"));
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    const QByteArray installedPage = QByteArrayLiteral("<html><title>Torvelle : aide</title></html>\n");
    QProcess program;
};

TEST_F(OwnFolder, FirstMenuStartMakesTheFolderWithTheHelpPage)
{
    EXPECT_EQ(Run({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), NoCamera }), 2);
    EXPECT_TRUE(Errors().split(u'\n').contains(NoWebcamMessage));
    EXPECT_EQ(ReadBytes(home + "/Torvelle/index.htm"), installedPage);
    EXPECT_TRUE(IsEmptyFolder(current)) << "the menu's current folder stays as it is";
}

TEST_F(OwnFolder, PicturesAreTakenThereAndTheCurrentFolderIsLeftAlone)
{
    // This also makes the folder, so here the page has to be copied into one that exists already.
    WriteQuickSettings(home + "/Torvelle");
    const QStringList lines
        = RunUntilPicture({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), "--camera=test" });
    // The text after << is evaluated only when the check fails, so on success the next line still
    // finds the whole of standard error.
    EXPECT_TRUE(lines.contains(acquired)) << Errors().toStdString();
    EXPECT_EQ(Errors(), QString());
    EXPECT_TRUE(QFileInfo(home + "/Torvelle/image.jpg").isFile());
    EXPECT_EQ(ReadBytes(home + "/Torvelle/index.htm"), installedPage);
    EXPECT_TRUE(IsEmptyFolder(current));
}

TEST_F(OwnFolder, IsInThePicturesFolderWhenTheUserHasOne)
{
    WriteFile(home + "/.config/user-dirs.dirs", QByteArray("XDG_PICTURES_DIR=\"$HOME/Images\"\n"));
    // Making this path also makes Images, which is what separates this test from the next one,
    // where the same setting names a missing folder.
    WriteQuickSettings(home + "/Images/Torvelle");
    const QStringList lines
        = RunUntilPicture({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), "--camera=test" });
    EXPECT_TRUE(lines.contains(acquired)) << Errors().toStdString();
    EXPECT_TRUE(QFileInfo(home + "/Images/Torvelle/image.jpg").isFile());
    EXPECT_EQ(ReadBytes(home + "/Images/Torvelle/index.htm"), installedPage);
    EXPECT_FALSE(QFileInfo::exists(home + "/Torvelle"));
}

TEST_F(OwnFolder, IsInTheHomeFolderWhenThePicturesFolderIsMissing)
{
    WriteFile(home + "/.config/user-dirs.dirs", QByteArray("XDG_PICTURES_DIR=\"$HOME/Images\"\n"));
    EXPECT_EQ(Run({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), NoCamera }), 2);
    EXPECT_EQ(ReadBytes(home + "/Torvelle/index.htm"), installedPage);
    EXPECT_FALSE(QFileInfo::exists(home + "/Images"));
}

TEST_F(OwnFolder, AnOlderHelpPageIsReplacedByTheInstalledOne)
{
    WriteFile(home + "/Torvelle/index.htm", QByteArrayLiteral("<html>the previous version</html>\n"));
    // Settings in the same folder must survive the replacement of the page byte for byte.
    WriteBytes(home + "/Torvelle/torvelle.ini", QByteArrayLiteral("[FTP]\r\nServeur=kept\r\n"));
    EXPECT_EQ(Run({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), NoCamera }), 2);
    EXPECT_EQ(ReadBytes(home + "/Torvelle/index.htm"), installedPage);
    EXPECT_EQ(ReadBytes(home + "/Torvelle/torvelle.ini"), QByteArrayLiteral("[FTP]\r\nServeur=kept\r\n"));
}

TEST_F(OwnFolder, WithoutAnInstalledHelpPageTheFolderIsMadeAndTheLackNoted)
{
    ASSERT_TRUE(QFile::remove(data + "/torvelle/index.htm"));
    // Still status 2, from the missing camera: the lack of a page is noted but does not stop the
    // start.
    EXPECT_EQ(Run({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), NoCamera }), 2);
    const QString errors = Errors();
    EXPECT_TRUE(errors.contains(QStringLiteral("page d'aide introuvable"))) << errors.toStdString();
    EXPECT_TRUE(errors.split(u'\n').contains(NoWebcamMessage)) << errors.toStdString();
    EXPECT_TRUE(QFileInfo(home + "/Torvelle").isDir());
    EXPECT_FALSE(QFileInfo::exists(home + "/Torvelle/index.htm"));
}

TEST_F(OwnFolder, AFolderThatCannotBeMadeEndsWithStatusOne)
{
    WriteBytes(home + "/Torvelle", QByteArrayLiteral("a file where the folder would go\n"));
    // The test camera is used so that status 1 can come only from the folder and not from a
    // missing webcam.
    EXPECT_EQ(Run({ QStringLiteral("--own-folder"), QStringLiteral("--headless"), "--camera=test" }), 1);
    const QString errors = Errors();
    EXPECT_TRUE(errors.startsWith(
        QStringLiteral("Impossible de créer ou d'ouvrir le dossier de travail ") + home + "/Torvelle : "))
        << errors.toStdString();
    // Nothing on standard output shows that the program stopped before it wrote any journal line.
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
}

TEST_F(OwnFolder, FromAShellTheCurrentFolderIsTheWorkingFolder)
{
    WriteQuickSettings(current);
    const QStringList lines = RunUntilPicture({ QStringLiteral("--headless"), "--camera=test" });
    EXPECT_TRUE(lines.contains(acquired)) << Errors().toStdString();
    EXPECT_TRUE(QFileInfo(current + "/image.jpg").isFile());
    EXPECT_FALSE(QFileInfo::exists(current + "/index.htm")) << "nothing is copied into a shell's folder";
    EXPECT_FALSE(QFileInfo::exists(home + "/Torvelle"));
}
} // namespace
