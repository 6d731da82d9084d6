// --help and --version of the program itself: answered at once, without any
// display, camera or settings file, whatever else the command line holds.

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
// The status stays at -1 when the program did not start or end in time, so a test that expects 0
// or 1 fails as well.
struct Answer {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects what it said. With `outputFile` given, standard output
// goes to that file and `out` stays empty.
Answer RunProgram(const QStringList& arguments, const QString& outputFile = QString())
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited QT_QPA_PLATFORM, such as "offscreen", could hide a need for a display just as a
    // real one would, so it goes too.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    if (!outputFile.isEmpty())
        program.setStandardOutputFile(outputFile);
    program.start(QStringLiteral(TORVELLE_PROGRAM), arguments);
    Answer answer;
    if (!program.waitForStarted(10000) || !program.waitForFinished(30000)) {
        // An ASSERT_ macro returns without a value and cannot stand in a function that returns an
        // Answer. A program still running is killed when `program` is destroyed.
        ADD_FAILURE() << "the program did not run to its end";
        return answer;
    }
    // After a crash the exit code means nothing, so the way it ended is checked first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    answer.status = program.exitCode();
    answer.out = QString::fromUtf8(program.readAllStandardOutput());
    answer.err = QString::fromUtf8(program.readAllStandardError());
    return answer;
}

TEST(HelpAndVersion, VersionIsTheProjectsOnOneLine)
{
    const Answer answer = RunProgram({ QStringLiteral("--version") });
    EXPECT_EQ(answer.status, 0);
    // The literals are joined at compile time, so TORVELLE_VERSION must itself be a string
    // literal.
    EXPECT_EQ(answer.out, QStringLiteral("torvelle " TORVELLE_VERSION "\n"));
    EXPECT_EQ(answer.err, QString());
}

TEST(HelpAndVersion, HelpNamesEveryOptionOnStandardOutput)
{
    const Answer answer = RunProgram({ QStringLiteral("--help") });
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(answer.out.startsWith(QStringLiteral("Utilisation : torvelle "))) << answer.out.toStdString();
    for (const char* option :
        { "--camera=test", "--camera=/dev/videoN", "--headless", "--own-folder", "--compile-video=DOSSIER",
            "--rate=N", "--codec=NOM", "--overwrite", "--codec=list", "--help", "--version" })
        EXPECT_TRUE(answer.out.contains(QString::fromLatin1(option))) << option;
    EXPECT_EQ(answer.err, QString());
}

TEST(HelpAndVersion, WinOverTheOtherOptions)
{
    for (const QStringList& arguments : { QStringList { "--headless", "--camera=test", "--help" },
             QStringList { "--compile-video=/nowhere", "--help" },
             QStringList { "--camera=neither-test-nor-a-path", "--version" } }) {
        // The empty standard error shows that the other option drew no complaint, even a camera
        // value that is neither "test" nor a path.
        const Answer answer = RunProgram(arguments);
        EXPECT_EQ(answer.status, 0) << arguments.join(u' ').toStdString();
        EXPECT_FALSE(answer.out.isEmpty()) << arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.err, QString()) << arguments.join(u' ').toStdString();
    }
}

TEST(HelpAndVersion, AnOutputThatCannotTakeTheTextGivesStatusOne)
{
    // Writes to /dev/full fail with "no space left", for buffered text perhaps only at the flush,
    // so that result counts too.
    EXPECT_EQ(RunProgram({ QStringLiteral("--help") }, QStringLiteral("/dev/full")).status, 1);
    EXPECT_EQ(RunProgram({ QStringLiteral("--version") }, QStringLiteral("/dev/full")).status, 1);
}
} // namespace
