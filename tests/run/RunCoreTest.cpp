// The capture run without any window: the run core over a capture window of
// its own (the built-in test camera behind a plug), a host that records what
// a view would show, and a real network folder.

#include "run/RunCore.h"

#include "EventLoop.h"
#include "JournalLines.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "SshdServer.h"
#include "capture/AviCapWindow.h"
#include "capture/CaptureDevice.h"
#include "capture/CaptureLibrary.h"
#include "capture/TestCameraList.h"
#include "imaging/BitmapFile.h"
#include "settings/StoredSettings.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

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
    void AppendJournal(const QString& line, JournalLineKind kind) override { journal.push_back({ line, kind }); }
    void ShowRefusal(const QString& text) override { refusals << text; }
    void ShowError(const QString& text) override
    {
        errors << text;
        if (whileErrorShown)
            whileErrorShown();
    }
    void ShowDifference(int difference) override { differences.push_back(difference); }
    void RunStateChanged(RunState state) override { states.push_back(state); }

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
        // As the program's hosts do: the camera's notices reach the run.
        camera.onCameraLost = [this](const std::string& reason) { run.CameraLost(QString::fromUtf8(reason)); };
        camera.onCameraFound = [this] { run.CameraFound(); };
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
    testing::Values(
        StartCase { "NoWebcam", false, "10", false, RunCore::StartOutcome::NoWebcam,
            "ATTENTION ! Pas de webcam détectée !", 0, -1 },
        StartCase { "ZeroPeriod", true, "0", false, RunCore::StartOutcome::BadSettings,
            "Erreurs dans les paramètres photo !", 1, -1 },
        StartCase { "NoLeadingNumber", true, "dix", true, RunCore::StartOutcome::BadSettings,
            "Erreurs dans les paramètres photo !", 1, -1 },
        StartCase { "TimedWithATrailingLetter", true, "10s", false, RunCore::StartOutcome::Started, "", 1, 10000 },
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
    EXPECT_EQ(ReadBytes(share.filePath(QStringLiteral("image_0002.jpg"))), ReadBytes(QStringLiteral("image_0002.jpg")));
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
    const int linesAtLoss = static_cast<int>(host.journal.size());
    for (int tick = 0; tick < 3; ++tick)
        run.TimedTick();
    EXPECT_EQ(static_cast<int>(host.journal.size()), linesAtLoss) << "nothing taken";
    ASSERT_EQ(host.errors.size(), 1) << "one error for the whole absence";
    EXPECT_TRUE(host.errors[0].startsWith(QStringLiteral("Cannot open file \"image.bmp\": ")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("image.bmp")));
    EXPECT_EQ(ReadBytes(share.filePath(QStringLiteral("image.jpg"))), published);

    *plugged = true;
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return host.Lines().contains(QStringLiteral("Webcam retrouvée")); }, 3 * RunCore::CameraRetryMs));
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
    run.CameraReconnected();
    EXPECT_FALSE(run.CameraRetryTimer().isActive()) << "a new connection ends the wait";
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
        EXPECT_EQ(host.Lines().mid(host.Lines().size() - 3), QStringList({ acquired, sentBySftp, pairSentBySftp }));
        EXPECT_EQ(Count(server.Log(), "Accepted password"), tick) << "one session per tick";
        const std::string numbered = "image_000" + std::to_string(tick) + ".jpg";
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + numbered)),
            ReadBytes(QString::fromStdString(numbered)));
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + "v" + numbered)),
            ReadBytes(QString::fromStdString("v" + numbered)));
        EXPECT_EQ(ReadBytes(QString::fromStdString(server.Site() + "image.jpg")), ReadBytes(QStringLiteral("image.jpg")));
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
} // namespace
