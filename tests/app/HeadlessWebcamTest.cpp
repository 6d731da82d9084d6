// The program itself, headless, over a UVC webcam simulated below libv4l2
// (SimulatedWebcam) and named by --camera, as a service names its camera: it
// publishes what the webcam sees into a network folder, says a loss and a
// return once each, and while the webcam is away looks for it without libv4l2
// printing anything on standard error (the service's system journal).

#include "JournalLines.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "SimulatedWebcam.h"
#include "TestPeers.h"
#include "TimeLocale.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {
// How far the picture's grey pixels are from the pattern's, on average,
// below the stamp printed into its top.
double MeanGreyError(const PnmPicture& picture, int shift)
{
    return SimulatedWebcam::PatternError(
        picture.width, picture.height, [&](int x, int y) { return picture.Grey(x, y); }, shift, 40);
}

class HeadlessWebcam : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SimulatedWebcam::InstallPlugin(), "") << "the simulated webcam needs its libv4l2 plugin";
        webcam.emplace(nodes.Path().string() + "/video0",
            [](int width, int height) { return SimulatedWebcam::Pattern(width, height, 40); });
        QByteArray settings;
        for (const QString& line :
            { QStringLiteral("[PHOTO]"), QStringLiteral("période1=1"), QStringLiteral("Image_lan=1"),
                QStringLiteral("Dossier=") + share.path(), QStringLiteral("Détection=0") })
            settings += line.toLatin1() + "\r\n"; // Windows-1252: "é" is 0xE9 in both
        WriteBytes(QString::fromStdString(folder.File("torvelle.ini")), settings);

        program.setWorkingDirectory(QString::fromStdString(folder.Folder()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
        environment.remove(QStringLiteral("LC_ALL"));
        environment.insert(QStringLiteral("LC_TIME"), QStringLiteral("fr_FR.UTF-8"));
        program.setProcessEnvironment(environment);
        started = QDateTime::currentDateTime();
        program.start(QStringLiteral(TORVELLE_PROGRAM),
            { QStringLiteral("--headless"),
                QStringLiteral("--camera=") + QString::fromStdString(webcam->Path()) });
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Reads standard output into `lines` until `done` holds or the program
    // ended, for at most `limitMs`.
    bool ReadUntil(const std::function<bool()>& done, int limitMs = 30000)
    {
        const QDeadlineTimer deadline(limitMs);
        while (!done()) {
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).chopped(1);
            if (done() || program.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            program.waitForReadyRead(50);
        }
        return done();
    }

    QString Shared(const char* name) const { return share.filePath(QString::fromUtf8(name)); }

    ScratchFolder folder;
    ScratchFolder nodes;
    QTemporaryDir share;
    QTemporaryDir runtime;
    std::optional<SimulatedWebcam> webcam;
    QProcess program;
    QDateTime started;
    QStringList lines;
};

TEST_F(HeadlessWebcam, PublishesWhatTheWebcamSeesAndSaysItsLossAndReturnOnceEach)
{
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(copiedToShare); }))
        << program.readAllStandardError().toStdString();
    const int published = static_cast<int>(lines.indexOf(copiedToShare));
    ASSERT_GE(published, 2);
    EXPECT_EQ(lines.mid(published - 1, 2), QStringList({ acquired, copiedToShare }));
    EXPECT_TRUE(IsFrenchDateTimeBetween(lines[published - 2], started, QDateTime::currentDateTime()))
        << "the date and time of the tick, in French: " << lines[published - 2].toStdString();
    const QByteArray before = ReadBytes(Shared("image.jpg"));
    const PnmPicture first = DecodeWithDjpeg(Shared("image.jpg"));
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_LT(MeanGreyError(first, 40), 3.0) << "what the webcam sees";

    // The call that meets the unplugged webcam is the dequeue or, when it
    // came out between the two, the queueing of the buffer again.
    const QRegularExpression lostLine(QStringLiteral(
        "^Webcam perdue : Webcam simulée ne répond plus \\((lecture|remise en file) : No such device\\)$"));
    const QString found = QStringLiteral("Webcam retrouvée");
    webcam->Unplug();
    QString lost;
    ASSERT_TRUE(ReadUntil([&] {
        const QStringList said = lines.filter(lostLine);
        lost = said.isEmpty() ? QString() : said.first();
        return !said.isEmpty();
    })) << lines.join(QLatin1Char('|')).toStdString();
    // Three looks for it at least while it is away, each reaching its node.
    const int linesWhenLost = static_cast<int>(lines.size());
    const std::uint32_t opened = webcam->Opened();
    EXPECT_TRUE(ReadUntil([&] { return webcam->Opened() >= opened + 3; }));
    EXPECT_EQ(lines.size(), linesWhenLost) << "nothing taken while it is away: "
                                           << lines.mid(linesWhenLost).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ReadBytes(Shared("image.jpg")), before) << "no stale picture published";

    webcam->Show([](int width, int height) { return SimulatedWebcam::Pattern(width, height, 150); });
    webcam->Plug();
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(found); }));
    ASSERT_TRUE(ReadUntil([&] { return lines.lastIndexOf(copiedToShare) > lines.indexOf(found); }));
    const PnmPicture after = DecodeWithDjpeg(Shared("image.jpg"));
    EXPECT_LT(MeanGreyError(after, 150), 3.0) << "what the webcam sees now";

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(lines.count(lost), 1);
    EXPECT_EQ(lines.count(found), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(errors.count(lost), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(found), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("libv4l2"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Failed to query"))) << errors.toStdString();
}
} // namespace
