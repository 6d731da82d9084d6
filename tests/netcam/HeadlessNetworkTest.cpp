// The program itself, headless, over a network camera named by --camera: it
// publishes what the camera sends, and when the camera goes away (killed, or
// stalled with its connection open) says so once, publishes nothing stale
// meanwhile, and when it is back says so once and publishes again; a login
// reaches the camera and nothing else.

#include "CameraServers.h"
#include "JournalLines.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "TestPeers.h"
#include "settings/PasswordProtection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace {
// The lines that start with `start`, whatever reason follows.
qsizetype CountStarting(const QStringList& lines, const QString& start)
{
    qsizetype count = 0;
    for (const QString& line : lines)
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

const QString lostStart = QStringLiteral("Webcam perdue");
const QString found = QStringLiteral("Webcam retrouvée");

// A file as it is now: its bytes, and the inode and time of its last change
// (a replacement changes them, whatever it writes).
struct FileState {
    QByteArray bytes;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out)
{
    *out << state.bytes.size() << " bytes, inode " << state.inode << ", changed at " << state.modifiedNs
         << " ns";
}

FileState StateOf(const QString& path)
{
    FileState state;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    state.bytes = ReadBytes(path);
    state.inode = status.st_ino;
    state.modifiedNs = std::int64_t { status.st_mtim.tv_sec } * 1000000000 + status.st_mtim.tv_nsec;
    return state;
}

class HeadlessNetwork : public testing::Test {
protected:
    // A run that publishes to `share` every periodS seconds.
    void Start(const QStringList& arguments, int periodS = 1)
    {
        QByteArray settings;
        for (const QString& line : { QStringLiteral("[PHOTO]"), QStringLiteral("période1=%1").arg(periodS),
                 QStringLiteral("Image_lan=1"), QStringLiteral("Dossier=") + share.path(),
                 QStringLiteral("Détection=0") })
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
        if (stopped > 0)
            ::kill(static_cast<pid_t>(stopped), SIGCONT);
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
            errors += QString::fromUtf8(program.readAllStandardError());
            if (done() || program.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            program.waitForReadyRead(50);
        }
        return done();
    }

    // The rest of what an ended program said.
    void Drain()
    {
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).chopped(1);
        lines += QString::fromUtf8(program.readAllStandardOutput())
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        errors += QString::fromUtf8(program.readAllStandardError());
    }

    QString Shared(const char* name) const { return share.filePath(QString::fromUtf8(name)); }

    // What the program said on standard error, as far as read.
    QStringList ErrorLines()
    {
        errors += QString::fromUtf8(program.readAllStandardError());
        return errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString Said() { return lines.join(QLatin1Char('|')) + QStringLiteral(" / ") + errors; }

    ScratchFolder folder;
    QTemporaryDir share;
    QTemporaryDir runtime;
    QProcess program;
    QStringList lines;
    QString errors;
    QByteArray extraSettings;
    qint64 stopped = 0; // a camera stopped (SIGSTOP) to be let go on at the end
};

TEST_F(HeadlessNetwork, PublishesTheCameraAndSaysItsLossAndReturnOnceEachWithNothingStaleBetween)
{
    CameraServer camera;
    camera.StartFfmpegMjpeg(QStringLiteral("320x240"));
    Start({ QStringLiteral("--headless"), QStringLiteral("--camera=") + camera.Address() });
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(copiedToShare); })) << Said().toStdString();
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
    const QString lost
        = QStringLiteral("Webcam perdue : la caméra a fermé la connexion (%1)").arg(camera.Address());
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(lost); }, 15000)) << Said().toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Webcam perdue")).size(), 1);
    const QByteArray before = ReadBytes(Shared("image.jpg"));
    // A tick while it is away takes no picture: its grab finds no frame.
    const QString noFrame = QStringLiteral("Cannot open file \"image.bmp\"");
    ASSERT_TRUE(ReadUntil([&] { return errors.contains(noFrame); }, 10000)) << Said().toStdString();
    EXPECT_EQ(ReadBytes(Shared("image.jpg")), before) << "no stale picture published";

    camera.Restart();
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(found); }, 40000)) << Said().toStdString();
    // Nothing published from the loss to the return, however long it took.
    const QStringList away = lines.mid(lines.indexOf(lost), lines.indexOf(found) - lines.indexOf(lost));
    EXPECT_TRUE(away.filter(acquired).isEmpty() && away.filter(copiedToShare).isEmpty())
        << away.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(ReadUntil([&] { return lines.lastIndexOf(copiedToShare) > lines.indexOf(found); }));
    EXPECT_NE(ReadBytes(Shared("image.jpg")), before);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    Drain();
    // One loss and one return, whatever reason another line would give.
    EXPECT_EQ(CountStarting(lines, lostStart), 1) << Said().toStdString();
    EXPECT_EQ(lines.count(lost), 1);
    EXPECT_EQ(CountStarting(lines, found), 1) << Said().toStdString();
    EXPECT_EQ(CountStarting(ErrorLines(), lostStart), 1) << errors.toStdString();
    EXPECT_EQ(ErrorLines().count(lost), 1) << errors.toStdString();
}

// A camera that stops sending with its connection open (its server stopped by
// SIGSTOP, the connection kept by the kernel): the newest frame turns stale
// two seconds after the stall, long before the reading's own time-out (5 s).
// The run ticks every 3 s and the stall comes just after a tick, so that the
// next tick, about 3 s after the stall, finds only a frame older than the
// limit: the loss is said within 3 s of the stall, for that reason, and
// nothing is published from the stall to the loss. Let go on, the camera is
// found again.
TEST_F(HeadlessNetwork, ACameraThatStallsWithItsConnectionOpenIsLostWithinThreeSecondsWithNothingPublished)
{
    CameraServer camera;
    camera.StartHttp(QStringLiteral("multipart"), { QStringLiteral("--fps"), QStringLiteral("15") });
    Start({ QStringLiteral("--headless"), QStringLiteral("--camera=") + camera.Address() }, 3);
    // The second picture: a tick that did not wait for the camera's first
    // frame, so that the next one comes a whole period later.
    ASSERT_TRUE(ReadUntil([&] { return lines.count(copiedToShare) >= 2; })) << Said().toStdString();

    const FileState picture = StateOf(QString::fromStdString(folder.File("image.jpg")));
    const FileState published = StateOf(Shared("image.jpg"));
    ASSERT_FALSE(picture.bytes.isEmpty());
    ASSERT_FALSE(published.bytes.isEmpty());
    QElapsedTimer sinceStall;
    sinceStall.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(camera.ProcessId()), SIGSTOP), 0);
    stopped = camera.ProcessId();

    ASSERT_TRUE(ReadUntil([&] { return CountStarting(lines, lostStart) > 0; }, 15000))
        << Said().toStdString();
    const qint64 lostAfterMs = sinceStall.elapsed();
    EXPECT_EQ(StateOf(QString::fromStdString(folder.File("image.jpg"))), picture)
        << "a picture taken after the stall";
    EXPECT_EQ(StateOf(Shared("image.jpg")), published) << "a picture published after the stall";
    EXPECT_LE(lostAfterMs, 3000) << Said().toStdString();
    const QString lostLine = lines.filter(lostStart).constFirst();
    EXPECT_TRUE(lostLine.startsWith(QStringLiteral("Webcam perdue : plus aucune image depuis ")))
        << lostLine.toStdString();
    EXPECT_TRUE(lostLine.endsWith(QStringLiteral(" s (%1)").arg(camera.Address()))) << lostLine.toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(camera.ProcessId()), SIGCONT), 0);
    stopped = 0;
    ASSERT_TRUE(ReadUntil([&] { return lines.contains(found); }, 40000)) << Said().toStdString();
    ASSERT_TRUE(ReadUntil([&] { return lines.lastIndexOf(copiedToShare) > lines.indexOf(found); }, 15000))
        << Said().toStdString();
    EXPECT_NE(StateOf(Shared("image.jpg")), published);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    Drain();
    EXPECT_EQ(CountStarting(lines, lostStart), 1) << Said().toStdString();
    EXPECT_EQ(CountStarting(lines, found), 1) << Said().toStdString();
}

// A camera's login, in torvelle.ini's [CAMERA] (its password protected there)
// or in the address given to --camera: it reaches the camera, and nothing
// else: not the command line of the running program (/proc/PID/cmdline, read
// once it has connected), the journal or standard error. A refused login
// says so.
TEST_F(HeadlessNetwork, TheCamerasLoginReachesTheCameraAndNothingElse)
{
    enum class Given { Settings, CommandLine };
    struct Case {
        Given given;
        const char* password;
        bool accepted;
    };
    for (const Case c : { Case { Given::Settings, "Zq9-secret", true },
             Case { Given::Settings, "Wr0ng-secret", false }, Case { Given::CommandLine, "Zq9-secret", true },
             Case { Given::CommandLine, "Wr0ng-secret", false } }) {
        SCOPED_TRACE(c.given == Given::Settings ? "[CAMERA]" : "--camera");
        SCOPED_TRACE(c.password);
        CameraServer camera;
        QString address;
        QString option = QStringLiteral("--camera=");
        extraSettings.clear();
        if (c.given == Given::Settings) {
            camera.StartRtsp(QStringLiteral("h264"), QStringLiteral("320x240"), 15, QStringLiteral("gardien"),
                QStringLiteral("Zq9-secret"));
            address = camera.Address();
            const PasswordProtection protection(runtime.path() + QStringLiteral("/torvelle"));
            const QString stored = protection.Protect(QString::fromLatin1(c.password));
            extraSettings = "[CAMERA]\r\nAdresse=" + address.toLatin1()
                + "\r\nIdentifiant=gardien\r\nPasse=" + stored.toLatin1() + "\r\n";
        } else {
            camera.StartHttp(QStringLiteral("multipart"),
                { QStringLiteral("--login"), QStringLiteral("gardien:Zq9-secret") });
            address = camera.Address();
            option += QString(address).replace(QStringLiteral("http://"),
                QStringLiteral("http://gardien:%1@").arg(QString::fromLatin1(c.password)));
            ASSERT_TRUE(option.contains(QStringLiteral("gardien:")));
        }
        lines.clear();
        errors.clear();
        Start({ QStringLiteral("--headless"), option });
        const QString refused
            = QStringLiteral("Webcam perdue : La caméra refuse l'identifiant ou le mot de passe (%1)")
                  .arg(address);
        if (c.accepted) {
            ASSERT_TRUE(ReadUntil([&] { return lines.contains(copiedToShare); })) << Said().toStdString();
            EXPECT_EQ(DecodeWithDjpeg(Shared("image.jpg")).width, 320);
        } else {
            ASSERT_TRUE(ReadUntil([&] { return lines.contains(refused); }, 15000)) << Said().toStdString();
        }
        ASSERT_EQ(program.state(), QProcess::Running);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
        ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
        const QByteArray arguments = commandLine.readAll();
        EXPECT_TRUE(arguments.contains(
            "--camera=" + (c.given == Given::Settings ? QByteArray() : address.toLatin1())))
            << arguments.toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        const QByteArray said = lines.join(QLatin1Char('\n')).toUtf8() + program.readAllStandardOutput()
            + errors.toUtf8() + program.readAllStandardError();
        for (const QByteArray& secret : { QByteArray("secret"), QByteArray("gardien") }) {
            EXPECT_FALSE(arguments.contains(secret)) << arguments.toStdString();
            EXPECT_FALSE(said.contains(secret)) << said.toStdString();
        }
    }
}
} // namespace
