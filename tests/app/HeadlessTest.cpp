// The program itself started with --headless in a temporary folder holding a
// torvelle.ini: the built-in test camera, a real FTP server (pyftpdlib, or
// vsftpd with FTPS) on port 21 of a loopback address of its own, or on a port of
// the test's own named in "Serveur", a real network folder; stopped by a signal.

#include "ClosedPort.h"
#include "JournalLines.h"
#include "PyFtpServer.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "TcpRelay.h"
#include "TestCertificate.h"
#include "TestPeers.h"
#include "TimeLocale.h"
#include "VsftpdServer.h"
#include "settings/PasswordProtection.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// torvelle.ini as the program's dialogs write it: Windows-1252, CR LF.
void WriteSettings(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n"; // the keys' "é" is 0xE9 in both
    WriteBytes(path, bytes);
}

class Headless : public testing::Test {
protected:
    // `adjust` changes the program's environment after the test's own choices.
    void StartProgram(
        const QStringList& arguments, const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        program.setWorkingDirectory(QString::fromStdString(folder.Folder()));
        // A runtime folder of its own, as a login session gives one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
        if (adjust)
            adjust(environment);
        // The journal's dates in French, as the tests check them.
        environment.remove(QStringLiteral("LC_ALL"));
        environment.insert(QStringLiteral("LC_TIME"), QStringLiteral("fr_FR.UTF-8"));
        program.setProcessEnvironment(environment);
        started = QDateTime::currentDateTime();
        program.start(QStringLiteral(TORVELLE_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Reads standard output until `count` lines came or the program ended.
    QStringList ReadLines(int count)
    {
        QStringList lines;
        for (int wait = 0; wait < 300 && lines.size() < count; ++wait) {
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).chopped(1);
            if (lines.size() >= count || program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(100);
        }
        return lines;
    }

    // Reads standard output until a line equals `last` or the program ended
    // (at most about `waitMs` milliseconds); answers the lines read.
    QStringList ReadLinesUntil(const QString& last, int waitMs = 30000)
    {
        QStringList lines;
        for (int wait = 0; wait < waitMs / 100 && !lines.contains(last); ++wait) {
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).chopped(1);
            if (lines.contains(last) || program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(100);
        }
        return lines;
    }

    // A loopback address of the test's own, so that port 21 is free on it.
    static QString OwnLoopbackAddress()
    {
        QRandomGenerator* random = QRandomGenerator::global();
        return QStringLiteral("127.%1.%2.%3")
            .arg(random->bounded(1, 255))
            .arg(random->bounded(0, 256))
            .arg(random->bounded(1, 255));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // The program's folder, also the current directory of the test.
    ScratchFolder folder { ScratchFolder::CurrentDirectory::ThisFolder };
    QTemporaryDir share;
    QTemporaryDir runtime; // created with mode 0700, as a runtime folder must be
    QProcess program;
    QDateTime started;
};

struct RunCase {
    const char* name;
    const char* mode; // the value of "Détection"
    const char* period1;
    int signal;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadlessRun : public Headless, public testing::WithParamInterface<RunCase> { };

TEST_P(HeadlessRun, PublishesUntilStoppedBySignal)
{
    if (::geteuid() != 0)
        FAIL() << "needs root (as the test command runs) to give the FTP server port 21, the port the "
                  "program uses";
    const RunCase& c = GetParam();
    const QString host = OwnLoopbackAddress();
    const PyFtpServer server({ .address = host.toStdString(), .port = 21 });
    ASSERT_EQ(server.Port(), 21);
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[FTP]", "Serveur=" + host, "Identifiant=" + QString::fromStdString(server.User()),
            "Passe=" + QString::fromStdString(server.Password()), "Dossier=/", "[PHOTO]", "vignettes=80",
            QStringLiteral("période1=") + c.period1, QStringLiteral("période2=1"), "Image_ftp=1",
            "Image_lan=1", "Stockage_ftp=1", "Stockage_lan=1", "Images_max=3", "Dossier=" + share.path(),
            QStringLiteral("Qualité=85"), QStringLiteral("Détection=") + c.mode });

    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    const QStringList lines = ReadLines(6);
    ::kill(static_cast<pid_t>(program.processId()), c.signal);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    ASSERT_EQ(lines.size(), 6) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(IsFrenchDateTimeBetween(lines[0], started, QDateTime::currentDateTime()))
        << "the date and time of the tick, in French: " << lines[0].toStdString();
    EXPECT_EQ(
        lines.mid(1), QStringList({ acquired, sentByFtp, copiedToShare, pairSentByFtp, pairCopiedToShare }));
    const QByteArray picture = ReadBytes(QString::fromStdString(folder.Folder()) + "image_0001.jpg");
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(ReadBytes(QString::fromStdString(server.Root() + "image_0001.jpg")), picture);
    EXPECT_EQ(ReadBytes(share.filePath("image_0001.jpg")), picture);
    EXPECT_EQ(DecodeWithDjpeg(QString::fromStdString(server.Root() + "vimage_0001.jpg")).width, 80);
    EXPECT_EQ(DecodeWithDjpeg(share.filePath("image.jpg")).width, 640);
    EXPECT_EQ(program.readAllStandardError(), QByteArray()) << "no error on the way";
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadlessRun,
    testing::Values(RunCase { "MotionStoppedBySigterm", "1", "10", SIGTERM },
        RunCase { "TimedStoppedBySigint", "0", "1", SIGINT }),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

struct FtpsCase {
    const char* name;
    bool rightPassword; // the stored password is the one the server takes
};

void PrintTo(const FtpsCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadlessFtps : public Headless, public testing::WithParamInterface<FtpsCase> { };

// A host offering FTPS with a certificate of its own (no authority signed it),
// its fingerprint in "Empreinte", and the password as the FTP dialog stores it.
TEST_P(HeadlessFtps, PublishesToVsftpdWithTheStoredPassword)
{
    const FtpsCase& c = GetParam();
    ASSERT_EQ(::geteuid(), 0u) << "vsftpd and port 21, the program's port, need root (CI runs as root)";
    const QString password = QStringLiteral("Zq9-caméra");
    const QString host = OwnLoopbackAddress();
    const TestCertificate certificate = TestCertificate::SelfSigned(folder.Folder());
    const VsftpdServer server({ .certificate = certificate.certificate,
        .key = certificate.key,
        .address = host.toStdString(),
        .port = 21,
        .password = (c.rightPassword ? password : QStringLiteral("another")).toStdString() });
    // The program's key folder under the XDG_CONFIG_HOME it is started with.
    const QString stored = PasswordProtection(runtime.filePath(QStringLiteral("torvelle"))).Protect(password);
    ASSERT_TRUE(PasswordProtection::IsProtected(stored));
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[FTP]", "Serveur=" + host, "Identifiant=anonymous", "Passe=" + stored, "Dossier=pub", "TLS=1",
            "Empreinte=" + QString::fromStdString(certificate.fingerprint), "[PHOTO]", "vignettes=80",
            QStringLiteral("période1=1"), QStringLiteral("période2=1"), "Image_ftp=1", "Stockage_ftp=1",
            "Images_max=3", QStringLiteral("Détection=0") });
    ASSERT_FALSE(ReadBytes(QString::fromStdString(folder.Folder()) + "torvelle.ini").contains("Zq9"));

    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    const QStringList lines = ReadLines(c.rightPassword ? 4 : 2);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    const QString output = lines.join(QLatin1Char('\n')) + QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_FALSE(errors.contains(password) || output.contains(password)) << "the password is never shown";

    const std::string uploads = server.Uploads();
    if (c.rightPassword) {
        ASSERT_EQ(lines.mid(1), QStringList({ acquired, sentByFtp, pairSentByFtp })) << errors.toStdString();
        EXPECT_EQ(errors, QString()) << "no error on the way";
        const QByteArray picture = ReadBytes(QString::fromStdString(folder.Folder()) + "image_0001.jpg");
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_EQ(ReadBytes(QString::fromStdString(uploads + "image_0001.jpg")), picture);
        EXPECT_EQ(DecodeWithDjpeg(QString::fromStdString(uploads + "vimage_0001.jpg")).width, 80);
        EXPECT_EQ(DecodeWithDjpeg(QString::fromStdString(uploads + "image.jpg")).width, 640);
    } else {
        // The server's own refusal, as a box would show it: the password counts.
        EXPECT_EQ(lines.mid(1), QStringList { acquired });
        EXPECT_TRUE(errors.startsWith(QStringLiteral("Login incorrect."))) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(uploads + "image.jpg")));
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, HeadlessFtps,
    testing::Values(FtpsCase { "TheRightOne", true }, FtpsCase { "AnotherOne", false }),
    [](const testing::TestParamInfo<FtpsCase>& info) { return std::string(info.param.name); });

// A host that refuses PORT, as hosts do when the webcam is behind a router:
// nothing in torvelle.ini says passive mode.
TEST_F(Headless, PublishesToAServerRefusingPortWithoutAnySettingChanged)
{
    ASSERT_EQ(::geteuid(), 0u) << "port 21, the program's port, needs root (CI runs as root)";
    const QString host = OwnLoopbackAddress();
    const PyFtpServer server(
        { .address = host.toStdString(), .port = 21, .activeMode = PyFtpOptions::ActiveMode::Refused });
    ASSERT_EQ(server.Port(), 21);
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[FTP]", "Serveur=" + host, "Identifiant=" + QString::fromStdString(server.User()),
            "Passe=" + QString::fromStdString(server.Password()), "Dossier=/", "[PHOTO]",
            QStringLiteral("période1=1"), QStringLiteral("période2=1"), "Image_ftp=1", "Stockage_ftp=1",
            "Images_max=3", QStringLiteral("Détection=0") });

    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    // Two ticks: the first finds passive mode, the second starts in it.
    const QStringList lines = ReadLines(9);
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QString errors = QString::fromUtf8(program.readAllStandardError());
    ASSERT_EQ(lines.size(), 9) << errors.toStdString();
    const QString told = QStringLiteral("Mode passif utilisé pour ") + host;
    EXPECT_EQ(lines.mid(1, 4), QStringList({ acquired, told, sentByFtp, pairSentByFtp }));
    EXPECT_EQ(lines.mid(6), QStringList({ acquired, sentByFtp, pairSentByFtp })) << "told once per run";
    EXPECT_EQ(errors, QString()) << "no error on the way";
    const QByteArray picture = ReadBytes(QString::fromStdString(folder.Folder()) + "image_0001.jpg");
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(ReadBytes(QString::fromStdString(server.Root() + "image_0001.jpg")), picture);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(server.Root() + "image_0002.jpg")));
}

// The test camera unplugged during a timed run (--test-camera-unplug names
// the file whose presence unplugs it) and plugged in again: "Webcam perdue"
// on both outputs, no picture taken or published meanwhile and no frame left
// from before, one error on standard error for the whole absence, then
// "Webcam retrouvée" and pictures again.
TEST_F(Headless, AnUnpluggedWebcamPublishesNothingStaleAndComesBack)
{
    if (::geteuid() != 0)
        FAIL() << "needs root (as the test command runs) to give the FTP server port 21, the port the "
                  "program uses";
    const QString host = OwnLoopbackAddress();
    const PyFtpServer server({ .address = host.toStdString(), .port = 21 });
    ASSERT_EQ(server.Port(), 21);
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[FTP]", "Serveur=" + host, "Identifiant=" + QString::fromStdString(server.User()),
            "Passe=" + QString::fromStdString(server.Password()), "Dossier=/", "[PHOTO]",
            QStringLiteral("période1=1"), QStringLiteral("période2=1"), "Image_ftp=1", "Image_lan=1",
            "Dossier=" + share.path(), QStringLiteral("Détection=0") });
    const QString unplug = QString::fromStdString(folder.Folder()) + "unplug";
    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test"),
        QStringLiteral("--test-camera-unplug=") + unplug });

    const QStringList before = ReadLinesUntil(copiedToShare);
    ASSERT_TRUE(before.contains(copiedToShare)) << program.readAllStandardError().toStdString();
    const QString lost = QStringLiteral("Webcam perdue : Caméra de test Torvelle débranchée");
    WriteBytes(unplug, QByteArray());
    const QStringList untilLost = ReadLinesUntil(lost);
    ASSERT_TRUE(untilLost.contains(lost)) << untilLost.join(QLatin1Char('|')).toStdString();
    const QByteArray published = ReadBytes(QString::fromStdString(server.Root() + "image.jpg"));
    const QByteArray copied = ReadBytes(share.filePath("image.jpg"));
    ASSERT_FALSE(published.isEmpty());

    // Three ticks and more while the webcam is away.
    const QStringList meanwhile = ReadLinesUntil(QStringLiteral("(none)"), 3500);
    EXPECT_TRUE(meanwhile.isEmpty()) << meanwhile.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.Folder()) + "image.bmp"))
        << "no frame from before the loss";
    EXPECT_EQ(ReadBytes(QString::fromStdString(server.Root() + "image.jpg")), published)
        << "no stale picture on the server";
    EXPECT_EQ(ReadBytes(share.filePath("image.jpg")), copied) << "nor in the network folder";

    QFile::remove(unplug);
    const QString found = QStringLiteral("Webcam retrouvée");
    const QStringList untilFound = ReadLinesUntil(found);
    ASSERT_EQ(untilFound, QStringList { found });
    const QStringList after = ReadLinesUntil(copiedToShare);
    EXPECT_EQ(after.mid(1), QStringList({ acquired, sentByFtp, copiedToShare }));
    EXPECT_NE(ReadBytes(QString::fromStdString(server.Root() + "image.jpg")), published) << "a new picture";
    EXPECT_EQ(DecodeWithDjpeg(QString::fromStdString(server.Root() + "image.jpg")).width, 640);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList errors
        = QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 3) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(errors[0], lost);
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("Cannot open file \"image.bmp\": ")))
        << errors[1].toStdString();
    EXPECT_EQ(errors[2], found);
}

TEST_F(Headless, WhatTheSettingsLoadJournaledComesBeforeTheRun)
{
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[FTP]", "Passe={torvelle-secretbox}not-a-password-of-this-user", "[PHOTO]",
            QStringLiteral("Détection=1") });
    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    const QStringList lines = ReadLines(3);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Le mot de passe FTP enregistré ne peut pas être relu")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[2], acquired);
}

// The headless program is the capture run alone: while it takes pictures its
// process holds neither Qt Widgets nor FFmpeg, and it is `torvelle` itself.
TEST_F(Headless, TakesPicturesWithoutQtWidgetsOrFfmpegLoaded)
{
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[PHOTO]", QStringLiteral("période1=1"), QStringLiteral("Détection=0") });
    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    const QStringList lines = ReadLinesUntil(acquired);
    ASSERT_TRUE(lines.contains(acquired)) << program.readAllStandardError().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_TRUE(mapped.contains(QStringLiteral("libQt6Gui"))) << "the reading sees the libraries";
    for (const char* library :
        { "libQt6Widgets", "libavcodec", "libavformat", "libavutil", "libswscale", "torvelle-netcam" })
        EXPECT_FALSE(mapped.contains(QString::fromLatin1(library))) << library;
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(program.processId())).symLinkTarget(),
        QFileInfo(QStringLiteral(TORVELLE_PROGRAM)).canonicalFilePath());
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
}

// torvelle.ini written by hand in a UTF-8 editor: its "période1=2" holds, so
// the pictures come every 2 seconds, not every second (the default a key that
// does not match would leave).
TEST_F(Headless, AUtf8SettingsFileIsReadAsWritten)
{
    WriteBytes(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        QStringLiteral("[PHOTO]\r\npériode1=2\r\nImage_lan=1\r\nDossier=%1\r\nDétection=0\r\n")
            .arg(share.path())
            .toUtf8());
    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") });
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> acquiredAtMs;
    while (acquiredAtMs.size() < 3 && clock.elapsed() < 20000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(50);
        while (program.canReadLine()) {
            if (QString::fromUtf8(program.readLine()).chopped(1) == acquired)
                acquiredAtMs.push_back(clock.elapsed());
        }
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    ASSERT_EQ(acquiredAtMs.size(), 3u) << program.readAllStandardError().toStdString();
    // Two periods between the first and the third picture: about 4 s at 2 s
    // each, about 2 s at the default of 1 s.
    const qint64 twoPeriodsMs = acquiredAtMs[2] - acquiredAtMs[0];
    EXPECT_GE(twoPeriodsMs, 3400);
    EXPECT_LE(twoPeriodsMs, 6000);
    EXPECT_EQ(DecodeWithDjpeg(share.filePath("image.jpg")).width, 640) << "the network folder was read too";
}

// Started as a system service is, without XDG_RUNTIME_DIR: standard error
// holds nothing (no line of Qt's about the runtime folder), standard output
// the journal's lines alone, the picture is published all the same, and the
// private runtime folder made for Qt is gone after the exit.
TEST_F(Headless, WithoutARuntimeFolderPrintsOnlyItsOwnLines)
{
    QTemporaryDir temporary;
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[PHOTO]", QStringLiteral("période1=1"), "Image_lan=1", "Dossier=" + share.path(),
            QStringLiteral("Détection=0") });
    StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") },
        [&](QProcessEnvironment& environment) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        });
    const QStringList lines = ReadLinesUntil(copiedToShare);
    const QStringList made
        = QDir(temporary.path()).entryList({ QStringLiteral("torvelle-runtime-*") }, QDir::Dirs);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
    ASSERT_TRUE(lines.contains(copiedToShare)) << lines.join(u'\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line == acquired || line == copiedToShare
            || IsFrenchDateTimeBetween(line, started, QDateTime::currentDateTime()))
            << "not a journal line: " << line.toStdString();
    }
    EXPECT_EQ(DecodeWithDjpeg(share.filePath("image.jpg")).width, 640);
    EXPECT_EQ(made.size(), 1) << "the runtime folder made for Qt, while the program runs";
    EXPECT_TRUE(
        QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "the runtime folder is removed at the exit";
}

struct RefusalCase {
    const char* name;
    const char* camera;
    const char* period1;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadlessRefusal : public Headless, public testing::WithParamInterface<RefusalCase> { };

TEST_P(HeadlessRefusal, PrintsTheRefusalAndEndsWithStatusTwo)
{
    const RefusalCase& c = GetParam();
    WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
        { "[PHOTO]", QStringLiteral("période1=") + c.period1 });
    StartProgram({ QStringLiteral("--headless"), QString::fromUtf8(c.camera) });
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    const QStringList errors = QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'));
    EXPECT_EQ(errors.count(QString::fromUtf8(c.message)), 1) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(RunStart, HeadlessRefusal,
    testing::Values(RefusalCase { "ZeroPeriod", "--camera=test", "0", "Erreurs dans les paramètres photo !" },
        RefusalCase { "NoWebcam", "--camera=/dev/torvelle-no-such-camera", "10",
            "ATTENTION ! Pas de webcam détectée !" }),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the outbox

// A folder made read-only by a read-only bind mount over it, as a network
// folder refuses writes (root: CI runs as root; a folder without write
// permission is no refusal for root).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder)
        : path(Quoted(folder.toStdString()))
    {
        RunCommand("mount --bind " + path + " " + path + " && mount -o remount,bind,ro " + path);
        mounted = true;
    }
    ~ReadOnlyFolder()
    {
        if (mounted) [[maybe_unused]]
            const int status = std::system(("umount -l " + path).c_str());
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Writable again. The unmount fails while the program is inside the folder
    // (each copy enters it): tried again until it works, within a limit.
    bool Release()
    {
        QElapsedTimer waited;
        waited.start();
        while (std::system(("umount " + path + " 2>/dev/null").c_str()) != 0) {
            if (waited.elapsed() > 30000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mounted = false;
        return true;
    }

private:
    std::string path;
    bool mounted = false;
};

// The FTP server on a port of the test's own (refusing while the server is down,
// whoever else runs meanwhile), in passive mode.
class HeadlessOutbox : public Headless {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_FAIL() << "needs root (as the test command runs) for a read-only bind mount over the "
                            "network folder";
        WriteSettings(QString::fromStdString(folder.Folder()) + "torvelle.ini",
            { "[FTP]", QStringLiteral("Serveur=127.0.0.1:%1").arg(controlPort.Port()), "Identifiant=camera",
                "Passe=s3cret", "Dossier=/", "Passif=1", "[PHOTO]", "vignettes=80",
                QStringLiteral("période1=1"), QStringLiteral("période2=1"), "Image_ftp=1", "Image_lan=1",
                "Stockage_ftp=1", "Stockage_lan=1", "Images_max=0", "Dossier=" + share.path(),
                QStringLiteral("Qualité=85"), QStringLiteral("Détection=0") });
    }

    // The server, taking its passive connections through `relay` when one is given.
    void ServerUp(const TcpRelay* relay = nullptr)
    {
        server.emplace(PyFtpOptions { .port = controlPort.Port(),
            .root = serverRoot.Folder(),
            .passivePort = relay != nullptr ? passivePort.Port() : 0,
            .announcedPassivePort = relay != nullptr ? relay->Port() : 0 });
    }

    void Start() { StartProgram({ QStringLiteral("--headless"), QStringLiteral("--camera=test") }); }

    // Reads standard output until `count` more ticks were journaled, or
    // `until` holds after a line, or the program ended; answers the lines.
    QStringList ReadTicks(int count, const std::function<bool()>& until = {})
    {
        QStringList lines;
        for (int wait = 0; wait < (count + 10) * 10; ++wait) {
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).chopped(1);
            if (lines.count(acquired) >= count || (until && until())
                || program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(100);
        }
        return lines;
    }

    void Stop(int signal)
    {
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(15000));
    }

    QString OutboxFile() const { return QString::fromStdString(folder.File("torvelle-outbox.txt")); }
    QString OutboxText() const { return QString::fromUtf8(ReadBytes(OutboxFile())); }

    // The numbers waiting in the outbox file for a destination ("ftp", "lan"), in its order.
    std::vector<int> Waiting(const QString& destination) const
    {
        std::vector<int> numbers;
        for (const QString& line : OutboxText().split(QLatin1Char('\n')))
            if (line.startsWith(destination + QLatin1Char(' ')))
                numbers.push_back(line.mid(destination.size() + 1).toInt());
        return numbers;
    }

    // The numbers of the pictures image_NNNN.jpg in the program's folder, ascending.
    std::vector<int> LocalNumbers() const
    {
        std::vector<int> numbers;
        for (const QString& name : QDir(QString::fromStdString(folder.Folder()))
                                       .entryList({ QStringLiteral("image_*.jpg") }, QDir::Files, QDir::Name))
            numbers.push_back(name.mid(6, name.size() - 10).toInt());
        return numbers;
    }

    // The numbers of the pairs journaled as sent again `way` ("par ftp", "sur le réseau"),
    // in the journal's order.
    static std::vector<int> CaughtUp(const QStringList& lines, const QString& way)
    {
        const QRegularExpression caughtUp(QStringLiteral("^ - Image image_(\\d+)\\.jpg rattrapée ")
            + QRegularExpression::escape(way) + QStringLiteral("\\.$"));
        std::vector<int> numbers;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = caughtUp.match(line);
            if (match.hasMatch())
                numbers.push_back(match.captured(1).toInt());
        }
        return numbers;
    }

    // Every numbered file of the program's folder is in `place`, byte for
    // byte, and `place` has no other; answers how many there are.
    int ExpectLocalRingIn(const QString& place) const
    {
        const QStringList filters { QStringLiteral("image_*.jpg"), QStringLiteral("vimage_*.jpg") };
        const QStringList local
            = QDir(QString::fromStdString(folder.Folder())).entryList(filters, QDir::Files);
        EXPECT_EQ(QDir(place).entryList(filters, QDir::Files), local) << place.toStdString();
        for (const QString& name : local) {
            EXPECT_EQ(ReadBytes(place + name), ReadBytes(QString::fromStdString(folder.Folder()) + name))
                << (place + name).toStdString();
        }
        return static_cast<int>(local.size());
    }

    const ClosedPort controlPort; // the server's, when it is up
    const ClosedPort passivePort; // where the server takes passive connections behind a relay
    ScratchFolder serverRoot;
    std::optional<PyFtpServer> server;
};

// The FTP server killed and the network folder read-only for ten ticks of a
// 1 s period: the pictures are still made, the pairs wait in the outbox file,
// and within ten ticks of both being back the server's and the folder's
// numbered files are the local ones byte for byte, each pair sent again
// journaled.
TEST_F(HeadlessOutbox, AnOutageOfBothDestinationsIsMadeGoodWithinTenTicks)
{
    ServerUp();
    Start();
    const QStringList before = ReadLinesUntil(pairCopiedToShare);
    ASSERT_TRUE(before.contains(pairCopiedToShare)) << program.readAllStandardError().toStdString();

    server.reset();
    std::optional<ReadOnlyFolder> readOnly(std::in_place, share.path());
    const QStringList during = ReadTicks(10);
    EXPECT_EQ(during.count(acquired), 10);
    EXPECT_FALSE(during.contains(pairSentByFtp));
    EXPECT_FALSE(during.contains(pairCopiedToShare));
    EXPECT_TRUE(OutboxText().contains(QStringLiteral("\nftp "))) << OutboxText().toStdString();
    EXPECT_TRUE(OutboxText().contains(QStringLiteral("\nlan "))) << OutboxText().toStdString();

    ServerUp();
    ASSERT_TRUE(readOnly->Release());
    const QStringList after = ReadTicks(10, [this] { return !QFileInfo::exists(OutboxFile()); });
    ASSERT_FALSE(QFileInfo::exists(OutboxFile()))
        << "still waiting after ten ticks: " << OutboxText().toStdString();
    Stop(SIGTERM);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GE(after.filter(QStringLiteral(" rattrapée par ftp.")).size(), 10)
        << after.join(QLatin1Char('|')).toStdString();
    EXPECT_GE(after.filter(QStringLiteral(" rattrapée sur le réseau.")).size(), 10)
        << after.join(QLatin1Char('|')).toStdString();
    EXPECT_GE(ExpectLocalRingIn(QString::fromStdString(serverRoot.Folder())), 2 * 12);
    ExpectLocalRingIn(share.path() + QLatin1Char('/'));
    EXPECT_FALSE(QFileInfo::exists(OutboxFile()));
}

// The outbox outlives a stop and a restart during an outage, and a kill -9 in
// the middle of a numbered picture's upload, held there by a relay: every pair
// made waits, the one cut short included, and once both destinations are back
// each is sent again once, in the order of its number (but those the ring made
// again meanwhile, which go as their tick's own), so that the server and the
// folder end with every local numbered pair byte for byte.
TEST_F(HeadlessOutbox, TheOutboxOutlivesARestartAndAKillInTheMiddleOfAnUpload)
{
    std::optional<ReadOnlyFolder> readOnly(std::in_place, share.path());
    Start();
    ReadTicks(4); // the fourth picture taken: the third tick is whole
    Stop(SIGTERM);
    EXPECT_EQ(program.exitCode(), 0);
    const QString waiting = OutboxText();
    for (const char* line : { "\nftp 1\nftp 2\nftp 3\n", "\nlan 1\nlan 2\nlan 3\n" })
        EXPECT_TRUE(waiting.contains(QString::fromLatin1(line))) << waiting.toStdString();

    // The server back, its data connections through a relay that holds the fourth
    // after 4 KiB: the tick's image.jpg and its own pair go, then the picture of the
    // first waiting pair sent again is held.
    TcpRelay relay(passivePort.Port(), { .stallAfterBytes = 4096, .stalledConnection = 4 });
    ServerUp(&relay);
    Start();
    ASSERT_TRUE(relay.WaitUntilHeld(30000)) << program.readAllStandardError().toStdString();
    Stop(SIGKILL);
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    // On the server: the tick's own pair whole, and the part of the held picture that the
    // relay let through.
    const QString serverFolder = QString::fromStdString(serverRoot.Folder());
    QStringList cut;
    for (const QString& name :
        QDir(serverFolder)
            .entryList({ QStringLiteral("image_*.jpg"), QStringLiteral("vimage_*.jpg") }, QDir::Files)) {
        if (ReadBytes(serverFolder + name)
            != ReadBytes(QString::fromStdString(folder.File(name.toStdString()))))
            cut << name;
    }
    ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char(' ')).toStdString();
    const QFileInfo local(QString::fromStdString(folder.File(cut[0].toStdString())));
    ASSERT_TRUE(local.exists()) << cut[0].toStdString();
    EXPECT_LT(QFileInfo(serverFolder + cut[0]).size(), local.size()) << "killed in the middle of its upload";
    // Every pair made waits for both destinations, the one cut short included.
    const std::vector<int> made = LocalNumbers();
    std::vector<int> keptForFtp = Waiting(QStringLiteral("ftp"));
    std::vector<int> keptForShare = Waiting(QStringLiteral("lan"));
    std::sort(keptForFtp.begin(), keptForFtp.end());
    std::sort(keptForShare.begin(), keptForShare.end());
    EXPECT_EQ(keptForFtp, made) << OutboxText().toStdString();
    EXPECT_EQ(keptForShare, made) << OutboxText().toStdString();

    // Both back: the relay passes every later connection whole.
    ASSERT_TRUE(readOnly->Release());
    const QDateTime restarted = QDateTime::currentDateTime();
    Start();
    const QStringList lines = ReadTicks(10, [this] { return !QFileInfo::exists(OutboxFile()); });
    ASSERT_FALSE(QFileInfo::exists(OutboxFile()))
        << "still waiting after ten ticks: " << OutboxText().toStdString();
    Stop(SIGTERM);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GE(ExpectLocalRingIn(serverFolder), 2 * static_cast<int>(made.size()));
    ExpectLocalRingIn(share.path() + QLatin1Char('/'));
    // Each waiting pair sent again once, in the order of its number, but those that
    // the ring made again since and that went as the tick's own.
    std::vector<int> toCatchUp;
    for (const int number : made) {
        const QString name = QStringLiteral("image_%1.jpg").arg(number, 4, 10, QLatin1Char('0'));
        if (QFileInfo(QString::fromStdString(folder.File(name.toStdString()))).lastModified() < restarted)
            toCatchUp.push_back(number);
    }
    ASSERT_FALSE(toCatchUp.empty()) << "a restart that leaves nothing to catch up shows nothing";
    EXPECT_EQ(CaughtUp(lines, QStringLiteral("par ftp")), toCatchUp)
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(CaughtUp(lines, QStringLiteral("sur le réseau")), toCatchUp)
        << lines.join(QLatin1Char('|')).toStdString();
}
} // namespace
