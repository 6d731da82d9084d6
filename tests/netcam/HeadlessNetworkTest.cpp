// The program itself, headless, over a network camera named by --camera: it
// publishes what the camera sends, and when the camera goes away says so
// once, publishes nothing meanwhile, and when it is back says so once and
// publishes again.

#include "CameraServers.h"
#include "JournalLines.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "TestPeers.h"
#include "settings/PasswordProtection.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {
class HeadlessNetwork : public testing::Test {
protected:
    void Start(const QStringList& arguments)
    {
        QByteArray settings;
        for (const QString& line :
            { QStringLiteral("[PHOTO]"), QStringLiteral("période1=1"), QStringLiteral("Image_lan=1"),
                QStringLiteral("Dossier=") + share.path(), QStringLiteral("Détection=0") })
            settings += line.toLatin1() + "\r\n"; // Windows-1252: "é" is 0xE9 in both
        settings += extraSettings;
        WriteBytes(QString::fromStdString(folder.File("torvelle.ini")), settings);
        program.setWorkingDirectory(QString::fromStdString(folder.Folder()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TORVELLE_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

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
    QTemporaryDir share;
    QTemporaryDir runtime;
    QProcess program;
    QStringList lines;
    QByteArray extraSettings;
};

TEST_F(HeadlessNetwork, PublishesTheCameraAndSaysItsLossAndReturnOnceEachWithNothingStaleBetween)
{
    CameraServer camera;
    camera.StartFfmpegMjpeg(QStringLiteral("320x240"));
    Start({ QStringLiteral("--headless"), QStringLiteral("--camera=") + camera.Address() });
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(copiedToShare); }))
        << lines.join(QLatin1Char('|')).toStdString() << program.readAllStandardError().toStdString();
    const PnmPicture first = DecodeWithDjpeg(Shared("image.jpg"));
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 240);
    // The network camera's module is loaded, and still no window library.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_TRUE(mapped.contains(QStringLiteral("torvelle-netcam.so")));
    EXPECT_TRUE(mapped.contains(QStringLiteral("libavformat")));
    EXPECT_FALSE(mapped.contains(QStringLiteral("libQt6Widgets")));

    camera.Kill();
    const QString lost = QStringLiteral("Webcam perdue : la caméra a fermé la connexion (%1)").arg(camera.Address());
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(lost); }, 15000)) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Webcam perdue")).size(), 1);
    const QByteArray before = ReadBytes(Shared("image.jpg"));
    const qsizetype linesWhenLost = lines.size();
    // Several ticks while it is away: none takes a picture.
    ReadUntil([] { return false; }, 4000);
    EXPECT_EQ(lines.mid(linesWhenLost).filter(acquired).size(), 0)
        << lines.mid(linesWhenLost).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ReadBytes(Shared("image.jpg")), before) << "no stale picture published";

    camera.Restart();
    const QString found = QStringLiteral("Webcam retrouvée");
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(found); }, 40000)) << lines.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(ReadUntil([&] { return lines.lastIndexOf(copiedToShare) > lines.indexOf(found); }));
    EXPECT_NE(ReadBytes(Shared("image.jpg")), before);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(lines.count(lost), 1);
    EXPECT_EQ(lines.count(found), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(errors.count(lost), 1) << errors.toStdString();
}

// A camera of torvelle.ini's [CAMERA], its password protected there: its login
// reaches the camera and nothing else (the command line, the journal,
// standard error); a refused login says so.
TEST_F(HeadlessNetwork, TheCameraOfTheSettingsKeepsItsLoginSecret)
{
    struct Case {
        const char* password;
        bool accepted;
    };
    for (const Case c : { Case { "Zq9-secret", true }, Case { "Wr0ng-secret", false } }) {
        CameraServer camera;
        camera.StartRtsp(QStringLiteral("h264"), QStringLiteral("320x240"), 15, QStringLiteral("gardien"),
            QStringLiteral("Zq9-secret"));
        const PasswordProtection protection(runtime.path() + QStringLiteral("/torvelle"));
        const QString stored = protection.Protect(QString::fromLatin1(c.password));
        QString address = camera.Address();
        extraSettings = "[CAMERA]\r\nAdresse=" + address.toLatin1() + "\r\nIdentifiant=gardien\r\nPasse="
            + stored.toLatin1() + "\r\n";
        lines.clear();
        Start({ QStringLiteral("--headless"), QStringLiteral("--camera=") });
        const QString refused
            = QStringLiteral("Webcam perdue : La caméra refuse l'identifiant ou le mot de passe (%1)").arg(address);
        if (c.accepted) {
            ASSERT_TRUE(ReadUntil([&] { return lines.contains(copiedToShare); }))
                << lines.join(QLatin1Char('|')).toStdString() << program.readAllStandardError().toStdString();
            EXPECT_EQ(DecodeWithDjpeg(Shared("image.jpg")).width, 320);
        } else {
            ASSERT_TRUE(ReadUntil([&] { return lines.contains(refused); }, 15000))
                << lines.join(QLatin1Char('|')).toStdString();
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
        ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
        const QByteArray arguments = commandLine.readAll();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        const QByteArray said = lines.join(QLatin1Char('\n')).toUtf8() + program.readAllStandardOutput()
            + program.readAllStandardError();
        for (const QByteArray& secret : { QByteArray("secret"), QByteArray("gardien") }) {
            EXPECT_FALSE(arguments.contains(secret)) << arguments.toStdString();
            EXPECT_FALSE(said.contains(secret)) << said.toStdString();
        }
    }
}
} // namespace
