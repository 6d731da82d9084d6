// The capture run without any window: the run core over a capture window of
// its own (the built-in test camera behind a plug), a host that records what
// a view would show, and a real network folder.

#include "run/RunCore.h"

#include "EventLoop.h"
#include "JournalLines.h"
#include "PyFtpServer.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "SshdServer.h"
#include "TestPeers.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDevice.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCameraList.h"
#include "imaging/BitmapFile.h"
#include "imaging/NumberedName.h"
#include "settings/StoredSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct JournalEntry {
    QString line;
    JournalLineKind kind;
};

// What a view of the run is asked to show, and the settings it answers with.
class RecordingHost : public RunHost {
public:
    explicit RecordingHost(CaptureDevice& camera)
        : camera(camera)
    {
    }

    PhotoSettings photo = InitialPhotoSettings();
    FtpSettings ftp;
    MotionSettings motion;
    QString folder;
    bool detected = true;
    std::vector<JournalEntry> journal;
    int journalClears = 0;
    QStringList refusals;
    QStringList errors;
    std::vector<RunState> states;
    std::vector<int> differences;
    std::vector<int> waiting; // each count of waiting pairs told
    // Runs inside the error box, as the box's own message loop would run
    // whatever falls due meanwhile.
    std::function<void()> whileErrorShown;

    PhotoSettings PhotoSettingsNow() override { return photo; }
    FtpSettings FtpSettingsNow() override { return ftp; }
    MotionSettings MotionSettingsNow() override { return motion; }
    QString ProgramFolder() override { return folder; }
    CaptureSource* Camera() override { return camera.Source(); }
    bool CameraDetected() override { return detected; }
    void ClearJournal() override
    {
        journal.clear();
        ++journalClears;
    }
    void AppendJournal(const QString& line, JournalLineKind kind) override
    {
        journal.push_back({ line, kind });
    }
    void ShowRefusal(const QString& text) override { refusals << text; }
    void ShowError(const QString& text) override
    {
        errors << text;
        if (whileErrorShown)
            whileErrorShown();
    }
    void ShowDifference(int difference) override { differences.push_back(difference); }
    void RunStateChanged(RunState state) override { states.push_back(state); }
    void ShowWaiting(int pairs) override { waiting.push_back(pairs); }

    QStringList Lines() const
    {
        QStringList lines;
        for (const JournalEntry& entry : journal)
            lines << entry.line;
        return lines;
    }

private:
    CaptureDevice& camera;
};

class RunCoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallCaptureDrivers(std::make_shared<TestCameraList>([this] { return *plugged; }));
        camera.Open(0, 9, 9, 20);
        host.folder = QString::fromStdString(work.Folder());
        host.photo.networkFolder = share.path();
        // As the program's hosts do: the run watches the camera they connected.
        run.CameraConnected();
    }

    void TearDown() override
    {
        camera.Close();
        InstallCaptureWindowMaker(nullptr);
    }

    ScratchFolder work { ScratchFolder::CurrentDirectory::ThisFolder };
    QTemporaryDir share;
    std::shared_ptr<bool> plugged = std::make_shared<bool>(true);
    CaptureDevice camera;
    RecordingHost host { camera };
    RunValues values;
    std::optional<Bitmap> previous;
    RunCore run { host, values, previous };
};

struct StartCase {
    const char* name;
    bool detected;
    const char* period1;
    bool motion;
    RunCore::StartOutcome outcome;
    const char* refusal; // empty: none
    int journalClears;
    int timer1Ms; // interval after the start; -1 when the run did not start
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunCoreStart : public RunCoreTest, public testing::WithParamInterface<StartCase> { };

TEST_P(RunCoreStart, StartsOrRefusesAsTheSettingsSay)
{
    const StartCase& c = GetParam();
    host.detected = c.detected;
    host.photo.period1Text = QString::fromUtf8(c.period1);
    host.photo.motionMode = c.motion;
    host.journal.push_back({ QStringLiteral("from before"), JournalLineKind::Information });

    EXPECT_EQ(run.Start(), c.outcome);
    EXPECT_EQ(host.refusals, *c.refusal ? QStringList { QString::fromUtf8(c.refusal) } : QStringList());
    EXPECT_EQ(host.journalClears, c.journalClears);
    if (c.outcome != RunCore::StartOutcome::Started) {
        EXPECT_FALSE(run.Going());
        EXPECT_TRUE(host.states.empty());
        EXPECT_FALSE(run.Timer1().isActive());
        EXPECT_FALSE(run.Timer2().isActive());
        return;
    }
    const RunState expected = c.motion ? RunState::Motion : RunState::Timed;
    EXPECT_EQ(run.State(), expected);
    EXPECT_EQ(host.states, std::vector<RunState> { expected });
    EXPECT_EQ(run.Timer1().interval(), c.timer1Ms) << "set in either mode";
    EXPECT_EQ(run.Timer1().isActive(), !c.motion);
    EXPECT_EQ(run.Timer2().isActive(), c.motion);
    if (c.motion) {
        EXPECT_EQ(run.Timer2().interval(), MotionTickMs);
    }

    run.Stop();
    EXPECT_FALSE(run.Going());
    EXPECT_EQ(host.states.back(), RunState::Idle);
    EXPECT_FALSE(run.Timer1().isActive());
    EXPECT_FALSE(run.Timer2().isActive());
}

INSTANTIATE_TEST_SUITE_P(Starts, RunCoreStart,
    testing::Values(StartCase { "NoWebcam", false, "10", false, RunCore::StartOutcome::NoWebcam,
                        "ATTENTION ! Pas de webcam détectée !", 0, -1 },
        StartCase { "ZeroPeriod", true, "0", false, RunCore::StartOutcome::BadSettings,
            "Erreurs dans les paramètres photo !", 1, -1 },
        StartCase { "NoLeadingNumber", true, "dix", true, RunCore::StartOutcome::BadSettings,
            "Erreurs dans les paramètres photo !", 1, -1 },
        StartCase {
            "TimedWithATrailingLetter", true, "10s", false, RunCore::StartOutcome::Started, "", 1, 10000 },
        StartCase { "Motion", true, "3", true, RunCore::StartOutcome::Started, "", 1, 3000 }),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The timers drive the ticks: a timed run publishes by itself, with the
// numbered pair at its cadence, into the network folder.
TEST_F(RunCoreTest, ATimedRunTakesPicturesByItselfFromTheTimer)
{
    host.photo.period1Text = QStringLiteral("1");
    host.photo.period2Text = QStringLiteral("1");
    host.photo.copyToNetwork = true;
    host.photo.storeToNetwork = true;
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().setInterval(20); // the period's rules are checked above; a quick tick here
    ASSERT_TRUE(RunEventLoopUntil([&] { return host.Lines().count(pairCopiedToShare) >= 2; }));
    run.Stop();
    EXPECT_EQ(host.errors, QStringList());
    const QStringList lines = host.Lines();
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines.mid(1, 3), QStringList({ acquired, copiedToShare, pairCopiedToShare }));
    EXPECT_EQ(ReadBytes(share.filePath(QStringLiteral("image_0002.jpg"))),
        ReadBytes(QStringLiteral("image_0002.jpg")));
    // The frame of the last tick, as the camera delivered it, is in image.bmp.
    const Bitmap written = ReadBitmapFile("image.bmp");
    EXPECT_EQ(written.width, 640);
    EXPECT_EQ(written.height, 480);
}

// A motion tick shows its difference and passes the gate on the first check.
TEST_F(RunCoreTest, AMotionTickShowsItsDifferenceAndKeepsTheFrame)
{
    host.photo.motionMode = true;
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer2().stop();
    run.MotionTick();
    EXPECT_EQ(host.differences, std::vector<int> { NoPreviousFrameDifference });
    EXPECT_EQ(host.Lines().mid(1), QStringList { acquired });
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->pixels, ReadBitmapFile("image.bmp").pixels);
    run.Close();
    EXPECT_FALSE(previous.has_value()) << "released when the program ends";
}

// A tick that falls due while the error box of another is open (its own
// message loop) is dropped: one box at a time, however long it stays open.
TEST_F(RunCoreTest, ATickDueWhileAnErrorIsShownIsDropped)
{
    host.photo.period1Text = QStringLiteral("1");
    host.photo.copyToNetwork = true;
    // A folder that can be entered but takes no copy: every tick fails.
    host.photo.networkFolder = QStringLiteral("/proc/");
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().stop();
    int nested = 0;
    host.whileErrorShown = [&] {
        ++nested;
        run.TimedTick();
        run.MotionTick();
    };
    run.TimedTick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(host.errors.size(), 1) << host.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(host.Lines().count(acquired), 1) << "the nested ticks did nothing";
    host.whileErrorShown = nullptr;
    run.TimedTick();
    EXPECT_EQ(host.errors.size(), 2) << "the next tick runs again";
}

// The webcam pulled out during a run: said once as an alert, one error for the
// whole absence, nothing taken meanwhile and no frame from before left; the
// run looks for it by itself and goes on when it is back.
TEST_F(RunCoreTest, ALostWebcamIsToldOnceLookedForAndTheRunGoesOn)
{
    host.photo.period1Text = QStringLiteral("1");
    host.photo.copyToNetwork = true;
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().stop();
    run.TimedTick();
    ASSERT_EQ(host.Lines().mid(1), QStringList({ acquired, copiedToShare }));
    const QByteArray published = ReadBytes(share.filePath(QStringLiteral("image.jpg")));

    *plugged = false;
    const QString lost = QStringLiteral("Webcam perdue : Caméra de test Torvelle débranchée");
    ASSERT_TRUE(RunEventLoopUntil([&] { return host.Lines().contains(lost); }));
    EXPECT_EQ(host.journal.back().kind, JournalLineKind::Alert);
    EXPECT_TRUE(run.CameraAwaited());
    EXPECT_TRUE(run.CameraRetryTimer().isActive());
    EXPECT_EQ(run.CameraRetryTimer().interval(), RunCore::CameraRetryMs);
    const int linesAtLoss = static_cast<int>(host.journal.size());
    for (int tick = 0; tick < 3; ++tick)
        run.TimedTick();
    EXPECT_EQ(static_cast<int>(host.journal.size()), linesAtLoss) << "nothing taken";
    ASSERT_EQ(host.errors.size(), 1) << "one error for the whole absence";
    EXPECT_TRUE(host.errors[0].startsWith(QStringLiteral("Cannot open file \"image.bmp\": ")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("image.bmp")));
    EXPECT_EQ(ReadBytes(share.filePath(QStringLiteral("image.jpg"))), published);

    *plugged = true;
    ASSERT_TRUE(RunEventLoopUntil([&] { return host.Lines().contains(QStringLiteral("Webcam retrouvée")); },
        3 * RunCore::CameraRetryMs));
    EXPECT_EQ(host.journal.back().kind, JournalLineKind::Alert);
    EXPECT_FALSE(run.CameraRetryTimer().isActive());
    run.TimedTick();
    EXPECT_EQ(host.Lines().mid(linesAtLoss + 2), QStringList({ acquired, copiedToShare }));
    EXPECT_NE(ReadBytes(share.filePath(QStringLiteral("image.jpg"))), published);
    EXPECT_EQ(host.errors.size(), 1);

    // Stopped while the webcam is away: the stop is honoured.
    *plugged = false;
    ASSERT_TRUE(RunEventLoopUntil([&] { return run.CameraAwaited(); }));
    run.Stop();
    EXPECT_FALSE(run.Going());
    run.CameraConnected();
    EXPECT_FALSE(run.CameraRetryTimer().isActive()) << "a new connection ends the wait";
}

// Each connection makes a capture window of its own: the run watches the one
// its host connected last, told by the host or at its next grab, and hears
// the camera's loss and return from it alone, once each.
TEST_F(RunCoreTest, TheRunWatchesTheCaptureWindowOfTheLastConnection)
{
    const QString lost = QStringLiteral("Webcam perdue : Caméra de test Torvelle débranchée");
    const QString found = QStringLiteral("Webcam retrouvée");
    for (const bool told : { true, false }) {
        SCOPED_TRACE(told ? "the host tells the run" : "the run finds it at its grab");
        host.journal.clear();
        camera.Close();
        camera.Open(0, 9, 9, 20);
        if (told) {
            run.CameraConnected();
        } else {
            host.photo.period1Text = QStringLiteral("1");
            ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
            run.Timer1().stop();
            run.TimedTick();
            run.Stop();
            host.journal.clear();
        }
        *plugged = false;
        ASSERT_TRUE(RunEventLoopUntil([&] { return run.CameraAwaited(); }));
        *plugged = true;
        ASSERT_TRUE(RunEventLoopUntil([&] { return !run.CameraAwaited(); }, 3 * RunCore::CameraRetryMs));
        EXPECT_EQ(host.Lines(), QStringList({ lost, found }));
    }
}

TEST(RunCoreRetry, ALostCameraIsLookedForLessOftenTheLongerItIsAway)
{
    const struct {
        std::int64_t lostForMs;
        int intervalMs;
    } cases[] = { { 0, 2000 }, { 7999, 2000 }, { 8004, 2001 }, { 20000, 5000 }, { 119999, 29999 },
        { 120000, 30000 }, { 86400000, 30000 } };
    for (const auto& c : cases)
        EXPECT_EQ(RunCore::CameraRetryIntervalMs(c.lostForMs), c.intervalMs) << c.lostForMs;
}

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Publishing by SFTP: a tick's picture and numbered pair over one SSH session,
// journaled with "sftp", byte for byte on a real sshd.
TEST_F(RunCoreTest, ATickPublishesBySftpOverOneSession)
{
    const SshdServer server;
    host.ftp.sftp = true;
    host.ftp.server = QString::fromStdString(server.Server());
    host.ftp.user = QString::fromStdString(server.User());
    host.ftp.password = QString::fromStdString(server.Password());
    host.ftp.folder = QString::fromStdString(server.Site());
    host.ftp.fingerprint = QString::fromStdString(server.Fingerprint());
    host.photo.period1Text = QStringLiteral("1");
    host.photo.period2Text = QStringLiteral("1");
    host.photo.publishByFtp = true;
    host.photo.storeByFtp = true;
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().stop();
    const QString sentBySftp = QStringLiteral(" - Image transférée par sftp.");
    const QString pairSentBySftp = QStringLiteral(" - Image périodique et vignette transférées par SFTP.");
    for (int tick = 1; tick <= 2; ++tick) {
        run.TimedTick();
        ASSERT_EQ(host.errors, QStringList());
        EXPECT_EQ(
            host.Lines().mid(host.Lines().size() - 3), QStringList({ acquired, sentBySftp, pairSentBySftp }));
        EXPECT_EQ(Count(server.Log(), "Accepted password"), tick) << "one session per tick";
        const std::string numbered = "image_000" + std::to_string(tick) + ".jpg";
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + numbered)),
            ReadBytes(QString::fromStdString(numbered)));
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + "v" + numbered)),
            ReadBytes(QString::fromStdString("v" + numbered)));
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + "image.jpg")),
            ReadBytes(QStringLiteral("image.jpg")));
    }
    run.Stop();
}

// A run that starts while the webcam is away shows its error once more: the
// journal that said so was emptied by the start.
TEST_F(RunCoreTest, ARunStartedWhileTheWebcamIsAwayShowsTheErrorOnceMore)
{
    host.photo.period1Text = QStringLiteral("1");
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().stop();
    *plugged = false;
    run.TimedTick();
    ASSERT_TRUE(RunEventLoopUntil([&] { return run.CameraAwaited(); }));
    run.TimedTick();
    run.TimedTick();
    EXPECT_EQ(host.errors.size(), 1);
    run.Stop();
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer1().stop();
    run.TimedTick();
    run.TimedTick();
    EXPECT_EQ(host.errors.size(), 2);
}

// ---------------------------------------------------------------- the outbox

// A timed run publishing everything, every picture stored, to a pyftpdlib
// server that the test starts and kills at a port of its own, and to a network
// folder that the test takes away (missing: not reached) and gives back.
class RunCoreOutbox : public RunCoreTest {
protected:
    void SetUp() override
    {
        RunCoreTest::SetUp();
        host.photo.period1Text = QStringLiteral("1");
        host.photo.period2Text = QStringLiteral("1");
        host.photo.publishByFtp = host.photo.copyToNetwork = true;
        host.photo.storeByFtp = host.photo.storeToNetwork = true;
        host.ftp.server = QStringLiteral("127.0.0.1");
        host.ftp.user = QStringLiteral("camera");
        host.ftp.password = QStringLiteral("s3cret");
        host.ftp.folder = QStringLiteral("/");
        run.Ftp().setPort(port);
    }

    void ServerUp() { server.emplace(PyFtpOptions { .port = port, .root = serverRoot.Folder() }); }
    void ServerDown() { server.reset(); }
    void ShareDown() { host.photo.networkFolder = share.path() + QStringLiteral("/away"); }
    void ShareUp() { host.photo.networkFolder = share.path(); }

    void StartRun()
    {
        ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
        run.Timer1().stop(); // the test drives the ticks
    }

    // Each tick's picture differs from the one before, whatever the camera shows.
    void Tick()
    {
        host.photo.quality = 40 + (++ticks % 50);
        run.TimedTick();
    }

    QString OutboxFile() const { return QString::fromStdString(work.File(Outbox::FileName)); }
    QString Server(const QString& name) const { return QString::fromStdString(serverRoot.Folder()) + name; }
    QString Shared(const QString& name) const { return share.filePath(name); }

    // The local pairs 1..count, both files, are in `place` byte for byte, and
    // no other numbered file is.
    void ExpectRing(const std::function<QString(const QString&)>& place, int count) const
    {
        for (int number = 1; number <= count; ++number) {
            for (const char* prefix : { "image_", "vimage_" }) {
                const QString name = QString::fromStdString(NumberedName(prefix, number));
                const QByteArray local = ReadBytes(name);
                ASSERT_FALSE(local.isEmpty()) << name.toStdString();
                EXPECT_EQ(ReadBytes(place(name)), local) << place(name).toStdString();
            }
        }
        const QFileInfo after(place(QString::fromStdString(NumberedName("image_", count + 1))));
        EXPECT_FALSE(after.exists()) << after.filePath().toStdString();
    }

    QStringList LinesSince(qsizetype from) const { return host.Lines().mid(from); }

    const int port = UnusedLoopbackPort();
    ScratchFolder serverRoot;
    std::optional<PyFtpServer> server;
    int ticks = 0;
};

QString CaughtUp(int number, const char* way)
{
    return QStringLiteral(" - Image ") + QString::fromStdString(NumberedName("image_", number))
        + QStringLiteral(" rattrapée ") + QString::fromUtf8(way) + QLatin1Char('.');
}

const QString outboxHeader
    = QStringLiteral("# Torvelle: numbered pairs waiting to be sent again, oldest first "
                     "(ftp: the FTP server, lan: the network folder)\n");

struct DownCase {
    const char* name;
    PairDestination down;
};

void PrintTo(const DownCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunCoreOutboxDown : public RunCoreOutbox, public testing::WithParamInterface<DownCase> { };

// One destination down: the other still gets the picture and the pair, which
// are made locally at their cadence; the pairs wait in the outbox file for the
// one that failed, one error box a tick, and go to it, oldest first and
// journaled, right after the first tick's own publishing once it is back.
TEST_P(RunCoreOutboxDown, TheOtherDestinationGetsEverythingAndTheWaitingPairsFollow)
{
    const bool ftpDown = GetParam().down == PairDestination::Ftp;
    if (ftpDown) {
        ShareUp();
    } else {
        ServerUp();
        ShareDown();
    }
    StartRun();
    EXPECT_EQ(host.waiting, std::vector<int> { 0 }) << "told at the start";

    for (int tick = 1; tick <= 3; ++tick) {
        const qsizetype from = host.Lines().size();
        Tick();
        EXPECT_EQ(host.errors.size(), ftpDown ? tick : 0) << "one box a tick, for the server only";
        if (ftpDown) {
            EXPECT_EQ(host.errors.back(), QStringLiteral("Socket Error # 111\nConnection refused."));
            EXPECT_EQ(LinesSince(from + 1), QStringList({ acquired, copiedToShare, pairCopiedToShare }));
        } else {
            EXPECT_EQ(LinesSince(from + 1), QStringList({ acquired, sentByFtp, pairSentByFtp }));
        }
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(NumberedName("vimage_", tick))))
            << "made whatever the destinations do";
        EXPECT_EQ(host.waiting.back(), tick);
    }
    const char* key = ftpDown ? "ftp" : "lan";
    EXPECT_EQ(ReadBytes(OutboxFile()),
        (outboxHeader + QStringLiteral("%1 1\n%1 2\n%1 3\n").arg(QLatin1String(key))).toUtf8());
    if (ftpDown)
        ExpectRing([this](const QString& name) { return Shared(name); }, 3);
    else
        ExpectRing([this](const QString& name) { return Server(name); }, 3);

    if (ftpDown)
        ServerUp();
    else
        ShareUp();
    const qsizetype from = host.Lines().size();
    const int errors = static_cast<int>(host.errors.size());
    Tick();
    const char* way = ftpDown ? "par ftp" : "sur le réseau";
    EXPECT_EQ(LinesSince(from + 1),
        QStringList({ acquired, sentByFtp, copiedToShare, pairSentByFtp, pairCopiedToShare, CaughtUp(1, way),
            CaughtUp(2, way), CaughtUp(3, way) }));
    EXPECT_EQ(static_cast<int>(host.errors.size()), errors);
    EXPECT_EQ(host.waiting.back(), 0);
    EXPECT_FALSE(QFileInfo::exists(OutboxFile())) << "nothing waits: no file";
    ExpectRing([this](const QString& name) { return Server(name); }, 4);
    ExpectRing([this](const QString& name) { return Shared(name); }, 4);
    run.Stop();
}

INSTANTIATE_TEST_SUITE_P(Destinations, RunCoreOutboxDown,
    testing::Values(DownCase { "ServerDown", PairDestination::Ftp },
        DownCase { "NetworkFolderAway", PairDestination::Share }),
    [](const testing::TestParamInfo<DownCase>& info) { return std::string(info.param.name); });

// "Rattrapage" clear: a failed upload of the picture ends the tick there, as
// it always did: no pair made, nothing copied after it, nothing waits.
TEST_F(RunCoreOutbox, WithoutCatchingUpAFailedUploadEndsTheTick)
{
    host.photo.catchUp = false;
    ShareUp();
    StartRun();
    const qsizetype from = host.Lines().size();
    Tick();
    EXPECT_EQ(LinesSince(from + 1), QStringList { acquired });
    EXPECT_EQ(host.errors, QStringList { QStringLiteral("Socket Error # 111\nConnection refused.") });
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("image_0001.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Shared(QStringLiteral("image.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(OutboxFile()));
    run.Stop();
}

// The ring comes round while the server is down: the slots that wait are sent
// as they now stand, a slot made again is sent once, and the server ends with
// exactly the local ring, no older picture under a reused number.
TEST_F(RunCoreOutbox, TheRingWrapsDuringTheOutageAndTheServerEndsWithTheLocalRing)
{
    host.photo.maxImagesText = QStringLiteral("3");
    ShareUp();
    ServerUp();
    StartRun();
    Tick();
    ASSERT_EQ(host.errors, QStringList());
    const QByteArray first = ReadBytes(Server(QStringLiteral("image_0001.jpg")));
    ASSERT_FALSE(first.isEmpty());

    ServerDown();
    for (int tick = 0; tick < 4; ++tick) // slots 2, 3, 1, 2
        Tick();
    EXPECT_EQ(ReadBytes(OutboxFile()), (outboxHeader + QStringLiteral("ftp 2\nftp 3\nftp 1\n")).toUtf8());
    EXPECT_EQ(host.waiting.back(), 3);

    ServerUp();
    const qsizetype from = host.Lines().size();
    Tick(); // slot 3, its own; then 2 and 1 wait
    EXPECT_EQ(LinesSince(from + 1),
        QStringList({ acquired, sentByFtp, copiedToShare, pairSentByFtp, pairCopiedToShare,
            CaughtUp(2, "par ftp"), CaughtUp(1, "par ftp") }));
    ExpectRing([this](const QString& name) { return Server(name); }, 3);
    ExpectRing([this](const QString& name) { return Shared(name); }, 3);
    EXPECT_NE(ReadBytes(Server(QStringLiteral("image_0001.jpg"))), first) << "the slot as it now stands";
    run.Stop();
}

// A listener that takes connections and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (const int connection : connections)
            ::close(connection);
        ::close(listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // The connections made since the last call, taken and held open.
    int NewConnections()
    {
        int count = 0;
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0)
                return count;
            connections.push_back(connection);
            ++count;
        }
    }

    int port = 0;

private:
    int listener = -1;
    std::vector<int> connections;
};

// A server that accepts the connection and never answers costs the tick its
// budget for sending waiting pairs again (half the period here), not the FTP
// client's own time-outs; it is tried once a tick, and the pair keeps waiting.
TEST_F(RunCoreOutbox, ASilentServerDoesNotDelayTheNextTickBeyondTheBudget)
{
    SilentServer silent;
    run.Ftp().setPort(silent.port);
    ASSERT_GE(run.Ftp().Timeouts().replyMs, 10000) << "the client's own wait, which the budget must cut";
    host.photo.period2Text = QStringLiteral("100"); // the first picture stored, then none for a while
    host.photo.publishByFtp = host.photo.copyToNetwork = false;
    host.photo.storeByFtp = false;
    ShareUp();
    // A pair left waiting for the server by an earlier run.
    WriteBytes(OutboxFile(), (outboxHeader + QStringLiteral("ftp 7\n")).toUtf8());
    WriteBytes(QStringLiteral("image_0007.jpg"), "picture");
    WriteBytes(QStringLiteral("vimage_0007.jpg"), "thumbnail");
    StartRun();
    EXPECT_EQ(host.waiting.back(), 1) << "read from the file at the start";
    QElapsedTimer own;
    own.start();
    Tick(); // stores pair 1 in the network folder only
    // What a tick costs here without the server (slow machines, emulators).
    const qint64 ownMs = own.elapsed();
    EXPECT_EQ(silent.NewConnections(), 0) << "no server wanted yet";

    host.photo.storeByFtp = true;
    for (int tick = 0; tick < 2; ++tick) {
        QElapsedTimer took;
        took.start();
        Tick();
        const qint64 tookMs = took.elapsed();
        EXPECT_EQ(silent.NewConnections(), 1) << "one try a tick";
        EXPECT_LT(tookMs, ownMs + run.CatchUpBudgetMs() + 1500)
            << "budget " << run.CatchUpBudgetMs() << " ms, the tick's own work " << ownMs << " ms";
        EXPECT_EQ(run.WaitingPairs().Waiting(PairDestination::Ftp), 1);
    }
    EXPECT_EQ(run.CatchUpBudgetMs(), 500);
    EXPECT_EQ(host.errors, QStringList()) << "a pair sent again fails quietly: the count says it waits";
    EXPECT_EQ(ReadBytes(OutboxFile()), (outboxHeader + QStringLiteral("ftp 7\n")).toUtf8());
    run.Stop();
}

// In a motion run (a tick every 100 ms, a budget of 50 ms) a server that is
// down is tried once a second, not at every tick.
TEST_F(RunCoreOutbox, AMotionRunTriesADownServerOnceASecond)
{
    SilentServer silent;
    run.Ftp().setPort(silent.port);
    host.photo.motionMode = true;
    host.motion.threshold = 100; // after the first check, no picture: only the catch-up reaches the server
    host.photo.period2Text = QStringLiteral("100");
    host.photo.publishByFtp = host.photo.copyToNetwork = false;
    host.photo.storeByFtp = false;
    ShareUp();
    WriteBytes(OutboxFile(), (outboxHeader + QStringLiteral("ftp 7\n")).toUtf8());
    WriteBytes(QStringLiteral("image_0007.jpg"), "picture");
    WriteBytes(QStringLiteral("vimage_0007.jpg"), "thumbnail");
    ASSERT_EQ(run.Start(), RunCore::StartOutcome::Started);
    run.Timer2().stop();
    EXPECT_EQ(run.CatchUpBudgetMs(), 50);
    run.MotionTick(); // the first check takes a picture, stored in the folder only
    host.photo.storeByFtp = true;
    QElapsedTimer since;
    since.start();
    run.MotionTick();
    EXPECT_EQ(silent.NewConnections(), 1);
    int ticks = 0;
    while (since.elapsed() < 600) {
        run.MotionTick();
        ++ticks;
    }
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(silent.NewConnections(), 0) << "resting for a second after a failure";
    ASSERT_TRUE(RunEventLoopUntil([&] {
        run.MotionTick();
        return silent.NewConnections() == 1;
    })) << "tried again after the second";
    EXPECT_GE(since.elapsed(), Publisher::DownDestinationRetryMs);
    EXPECT_EQ(run.WaitingPairs().Waiting(PairDestination::Ftp), 1);
    run.Stop();
}

// A pair waiting for an SFTP server goes over the tick's own SSH session, and
// the journal says "sftp".
TEST_F(RunCoreOutbox, AWaitingPairGoesBySftpOverTheTicksSession)
{
    const SshdServer sshd;
    host.ftp.sftp = true;
    host.ftp.server = QString::fromStdString(sshd.Server());
    host.ftp.user = QString::fromStdString(sshd.User());
    host.ftp.password = QString::fromStdString(sshd.Password());
    host.ftp.folder = QString::fromStdString(sshd.Site());
    host.ftp.fingerprint = QString::fromStdString(sshd.Fingerprint());
    host.photo.copyToNetwork = host.photo.storeToNetwork = false;
    WriteBytes(OutboxFile(), (outboxHeader + QStringLiteral("ftp 7\n")).toUtf8());
    WriteBytes(QStringLiteral("image_0007.jpg"), "picture");
    WriteBytes(QStringLiteral("vimage_0007.jpg"), "thumbnail");
    StartRun();
    const qsizetype from = host.Lines().size();
    Tick();
    ASSERT_EQ(host.errors, QStringList());
    EXPECT_EQ(LinesSince(from + 1),
        QStringList({ acquired, QStringLiteral(" - Image transférée par sftp."),
            QStringLiteral(" - Image périodique et vignette transférées par SFTP."),
            CaughtUp(7, "par sftp") }));
    EXPECT_EQ(Count(sshd.Log(), "Accepted password"), 1)
        << "one session for the tick and the pair sent again";
    EXPECT_EQ(
        ReadBytes(QString::fromStdString(sshd.Site()) + QStringLiteral("vimage_0007.jpg")), "thumbnail");
    EXPECT_FALSE(QFileInfo::exists(OutboxFile()));
    run.Stop();
}

// A waiting pair that is no longer in the program's folder cannot be sent:
// it leaves the outbox, and the journal says so.
TEST_F(RunCoreOutbox, AWaitingPairRemovedFromTheFolderIsDroppedAndSaid)
{
    ShareUp();
    ServerUp();
    WriteBytes(OutboxFile(), (outboxHeader + QStringLiteral("lan 9\n")).toUtf8());
    StartRun();
    Tick();
    EXPECT_TRUE(host.Lines().contains(
        QStringLiteral(" - Image image_0009.jpg introuvable : elle ne sera pas rattrapée.")))
        << host.Lines().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(OutboxFile()));
    EXPECT_EQ(host.waiting.back(), 0);
    run.Stop();
}
} // namespace
