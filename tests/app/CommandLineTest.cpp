// The command line as `torvelle` answers it before anything starts: an
// argument it does not take is refused with its name, the usage lines and
// status 2, with a display or without; the windows asked for without any
// display are refused with status 2 and the way to run without one, never
// with Qt's abort.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {
struct Answer {
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1;
    QString out;
    QString err;
};

// The environment of a machine without any display: no X11, no Wayland, no
// Qt platform chosen.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// The offscreen platform stands in for a display.
QProcessEnvironment WithDisplay()
{
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

Answer RunTorvelle(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, const QString& workingFolder)
{
    QProcess process;
    // Whatever the program would make of its own (--own-folder's folder, a
    // settings key) lands in the working folder, which the tests look at.
    QProcessEnvironment inFolder = environment;
    inFolder.insert(QStringLiteral("HOME"), workingFolder);
    inFolder.insert(QStringLiteral("XDG_CONFIG_HOME"), workingFolder);
    process.setProcessEnvironment(inFolder);
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    Answer answer;
    if (!process.waitForStarted(10000) || !process.waitForFinished(20000)) {
        ADD_FAILURE() << "the program did not end by itself";
        process.kill();
        process.waitForFinished(5000);
        return answer;
    }
    answer.exit = process.exitStatus();
    answer.status = process.exitCode();
    answer.out = QString::fromUtf8(process.readAllStandardOutput());
    answer.err = QString::fromUtf8(process.readAllStandardError());
    return answer;
}

// The usage lines, as --help opens with them.
QString UsageLines(const QString& workingFolder)
{
    const Answer help = RunTorvelle(
        QStringLiteral(TORVELLE_PROGRAM), { QStringLiteral("--help") }, WithoutDisplay(), workingFolder);
    const QStringList lines = help.out.split(u'\n');
    EXPECT_GE(lines.size(), 3);
    return lines.mid(0, 3).join(u'\n') + u'\n';
}

class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        // `torvelle` alone, without the desktop program beside it or at its
        // installed place: a hand-over tried would end with status 1 and
        // "impossible de lancer", so a refusal shows that nothing was exec'd.
        lone = alone.filePath(QStringLiteral("torvelle"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORVELLE_PROGRAM), lone));
    }

    QTemporaryDir alone;
    QTemporaryDir folder;
    QString lone;
};

TEST_F(CommandLine, AnArgumentNotTakenGivesItsNameTheUsageAndStatusTwo)
{
    struct Refusal {
        QStringList arguments;
        QString reason; // standard error's first line
        bool usageFollows;
    };
    const QString compileVideoOptions = QStringLiteral(" : option inconnue avec --compile-video (--rate=N, "
                                                       "--codec=NOM, --overwrite)");
    const Refusal refusals[] = {
        { { "--sun=1,2" }, "torvelle: --sun=1,2 : option inconnue", true },
        { { "-x" }, "torvelle: -x : option inconnue", true },
        { { "--headles" }, "torvelle: --headles : option inconnue", true },
        { { "--headless=1" }, "torvelle: --headless=1 : option inconnue", true },
        { { "--camera" }, "torvelle: --camera : option sans sa valeur (--camera=...)", true },
        { { "--camera", "/dev/video0" }, "torvelle: --camera : option sans sa valeur (--camera=...)", true },
        { { "-platform", "offscreen" }, "torvelle: -platform : option inconnue", true },
        { { "--" }, "torvelle: -- : option inconnue", true },
        { { "/dev/video0" }, "torvelle: /dev/video0 : argument inattendu", true },
        { { "--headless", "--camera=test", "--sun" }, "torvelle: --sun : option inconnue", true },
        { { "--camera=test", "--own-folder", "--rate=5" }, "torvelle: --rate=5 : option inconnue", true },
        { { "--compile-video=/nowhere", "--headless" }, "torvelle: --headless" + compileVideoOptions, false },
        { { "--codec=list", "-x" }, "torvelle: -x" + compileVideoOptions, false },
    };
    const QString usage = UsageLines(folder.path());
    for (const auto& [place, environment] : { std::pair { "without a display", WithoutDisplay() },
             std::pair { "with a display", WithDisplay() } }) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(place + (" " + refusal.arguments.join(u' ').toStdString()));
            const Answer answer = RunTorvelle(lone, refusal.arguments, environment, folder.path());
            EXPECT_EQ(answer.exit, QProcess::NormalExit);
            EXPECT_EQ(answer.status, 2);
            const QString expected = refusal.reason + u'\n'
                + (refusal.usageFollows ? usage + QStringLiteral("Le détail des options : torvelle --help\n")
                                        : QString());
            EXPECT_EQ(answer.err.toStdString(), expected.toStdString());
            EXPECT_EQ(answer.out, QString());
        }
    }
    // Nothing was started in the working folder (no settings, no picture).
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Over ssh without X forwarding: the windows cannot open, the user learns
// how to run without them, and the process ends by itself (no abort, no core).
TEST_F(CommandLine, TheWindowsWithoutADisplayNameHeadlessAndGiveStatusTwo)
{
    const QString message = QStringLiteral(
        "torvelle: aucun affichage graphique pour ouvrir les fenêtres (ni DISPLAY ni WAYLAND_DISPLAY)\n"
        "Sans affichage : torvelle --headless pour la capture, torvelle --compile-video=DOSSIER pour la "
        "vidéo\n");
    QProcessEnvironment emptyDisplay = WithoutDisplay();
    emptyDisplay.insert(QStringLiteral("DISPLAY"), QString());
    emptyDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
    for (const auto& [arguments, environment] : {
             std::pair { QStringList {}, WithoutDisplay() },
             std::pair { QStringList { "--camera=test" }, WithoutDisplay() },
             std::pair { QStringList { "--own-folder", "--camera=test" }, WithoutDisplay() },
             std::pair { QStringList {}, emptyDisplay },
         }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Answer answer
            = RunTorvelle(QStringLiteral(TORVELLE_PROGRAM), arguments, environment, folder.path());
        EXPECT_EQ(answer.exit, QProcess::NormalExit);
        EXPECT_EQ(answer.status, 2);
        EXPECT_EQ(answer.err.toStdString(), message.toStdString());
        EXPECT_EQ(answer.out, QString());
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}
} // namespace
