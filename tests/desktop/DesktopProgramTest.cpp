// `torvelle` without --headless: the windows are the desktop program's, which
// `torvelle` becomes; a `torvelle` that cannot find it says so.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The process's own program and the libraries it has mapped.
struct ProcessImage {
    // The target of the /proc/PID/exe link, which changes when the process executes another
    // program.
    QString program;
    // The text of /proc/PID/maps, with the path of each mapped library; empty when it cannot be
    // opened.
    QString maps;
};

ProcessImage Image(qint64 pid)
{
    ProcessImage image;
    image.program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly))
        image.maps = QString::fromUtf8(maps.readAll());
    return image;
}

TEST(DesktopProgram, TorvelleBecomesTheDesktopProgramForTheWindows)
{
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the windows open without a display, and the two folders below
    // keep the user's own settings and runtime files out of the test.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(TORVELLE_PROGRAM), { QStringLiteral("--camera=test") });
    ASSERT_TRUE(program.waitForStarted(10000));

    // Same process, another program: the exec keeps the process id.
    ProcessImage image;
    // Up to 300 rounds of 100 ms, about 30 s. Both conditions are needed: the link names the new
    // program as soon as the exec is done, before the loader has mapped its libraries.
    for (int wait = 0; wait < 300; ++wait) {
        image = Image(program.processId());
        if (image.program.endsWith(QStringLiteral("/torvelle-desktop"))
            && image.maps.contains(QStringLiteral("libQt6Widgets")))
            break;
        // Serves as the pause between looks, and also notices at once if the program ends, which
        // fails the test with its error output.
        program.waitForFinished(100);
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    }
    // The loop also ends when its time is up, so the last image is checked again here.
    EXPECT_TRUE(image.program.endsWith(QStringLiteral("/torvelle-desktop"))) << image.program.toStdString();
    EXPECT_TRUE(image.maps.contains(QStringLiteral("libQt6Widgets")));
    program.kill();
    program.waitForFinished(5000);
}

TEST(DesktopProgram, ATorvelleWithoutItSaysWhatItLookedFor)
{
    QTemporaryDir alone;
    // The copy keeps the executable permission but stands alone in a new folder, without the
    // desktop program that an installation has.
    const QString copy = alone.filePath(QStringLiteral("torvelle"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVELLE_PROGRAM), copy));
    QProcess program;
    program.start(copy, { QStringLiteral("--camera=test") });
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // The path between these two parts depends on the temporary folder, so the start of the
    // message and the end of the path are checked separately.
    EXPECT_TRUE(errors.startsWith(QStringLiteral("torvelle: impossible de lancer ")));
    EXPECT_TRUE(errors.contains(QStringLiteral("/libexec/torvelle/torvelle-desktop : ")))
        << errors.toStdString();
}
} // namespace
