// One tick of a capture run, driven directly: grabs from fixture frames, the
// run's publisher over a real pyftpdlib server and a real network folder, the
// real copy and djpeg.

#include "run/SnapshotCycle.h"

#include "JournalLines.h"
#include "PyFtpServer.h"
#include "QtFileBytes.h"
#include "ScratchFolder.h"
#include "TestPeers.h"
#include "TimeLocale.h"
#include "delivery/FtpClient.h"
#include "imaging/BitmapFile.h"
#include "platform/Exception.h"
#include "run/MotionGate.h"
#include "run/NetworkFolderDestination.h"
#include "run/Publisher.h"
#include "run/ServerDestination.h"
#include "run/Stamp.h"
#include "settings/StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

namespace {
// Services() hands out this text as the clock, so the date line of the journal can be compared
// exactly.
const QString fixedDateTime = QStringLiteral("14/12/2011 11:05:03");

// The same value goes into every byte, so blue, green and red are equal and the frame is a flat
// grey.
Bitmap UniformFrame(int width, int height, std::uint8_t grey)
{
    Bitmap frame(width, height);
    std::fill(frame.pixels.begin(), frame.pixels.end(), grey);
    return frame;
}

// The frame with its first `count` pixels (in row order) changed by `step` on
// the red channel only.
Bitmap WithChangedPixels(Bitmap frame, int count, int step)
{
    // Pixels are three bytes in the order blue, green, red, with no padding between rows: pixel 5
    // has its red at byte 5 * 3 + 2 = 17. The sum wraps at 256, so the start grey plus the step
    // must stay within 255. The frame is a copy, and the caller's own is left as it was.
    for (int i = 0; i < count; ++i)
        frame.pixels[static_cast<std::size_t>(i) * 3 + 2] += static_cast<std::uint8_t>(step);
    return frame;
}

// A real destination whose sends are counted, with what the outbox file held
// at each (empty while there was none).
class WatchedDestination final : public Destination {
public:
    // Takes over the real destination. Tests keep a plain reference to this wrapper before they
    // move it into a publisher, and read the counts through that.
    WatchedDestination(std::unique_ptr<Destination> real, QString outboxFile)
        : real(std::move(real))
        , outboxFile(std::move(outboxFile))
    {
    }
    std::optional<PairDestination> OutboxKey() const override { return real->OutboxKey(); }
    bool TakesPicture(const PhotoSettings& settings) const override { return real->TakesPicture(settings); }
    bool TakesPairs(const PhotoSettings& settings) const override { return real->TakesPairs(settings); }
    bool Named(const PhotoSettings& settings) const override { return real->Named(settings); }
    std::optional<DeliveryWay> Send(const std::vector<std::string>& names, const FtpTimeouts* limits) override
    {
        // Counted before the real send, so a send that throws is counted as well.
        ++tries;
        QFile file(outboxFile); // none before a pair waits
        // Read before the send is passed on: the entry shows what was already on disk when the
        // delivery began, not what the delivery left.
        outboxAtSend.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return real->Send(names, limits);
    }

    int tries = 0;
    QList<QByteArray> outboxAtSend;

private:
    std::unique_ptr<Destination> real;
    QString outboxFile;
};

// The fixture is the publisher's host: its settings are the test's, its
// journal the test's list.
class SnapshotCycleTest : public testing::Test, public PublishingHost {
protected:
    // Returns the fields as they are at the moment of the call, so a test can change its settings
    // between two ticks without a new publisher.
    PhotoSettings PhotoSettingsNow() override { return photo; }
    FtpSettings FtpSettingsNow() override { return ftpSettings; }
    QString ProgramFolder() override { return QString::fromStdString(work.Folder()); }
    // The publisher's lines go into the same list as those of the cycle (see Services), which lets
    // a test check the order across both. The kind of line is dropped.
    void AppendJournal(const QString& line, JournalLineKind) override { journal << line; }
    void ShowWaiting(int) override { }

    // The server is static and outlives the single test, so it is stopped here, once the suite is
    // done. A later suite built on this fixture starts a new one when it first asks for it.
    static void TearDownTestSuite() { server.reset(); }

    // Starts the suite's FTP server on first use.
    PyFtpServer& Server()
    {
        // Tests that never deliver by FTP do not pay for starting a server.
        if (!server)
            server = std::make_unique<PyFtpServer>();
        return *server;
    }

    // Each test delivers into a folder of its own on the suite's server.
    void UseFtpServer()
    {
        // The name of a parameterised test contains a slash, which would make a nested folder, so
        // it is turned into an underscore.
        const QString folder
            = QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())
                  .replace(QLatin1Char('/'), QLatin1Char('_'));
        QDir(QString::fromStdString(Server().Root())).mkpath(folder);
        // The same folder as ftpSettings.folder below, but as a path on the local disk: tests read
        // the delivered files there directly. Root() is joined without a separator, so it has to
        // end with a slash.
        remoteFolder = QString::fromStdString(Server().Root()) + folder + QLatin1Char('/');
        ftpSettings.server = QStringLiteral("127.0.0.1");
        ftpSettings.user = QString::fromStdString(Server().User());
        ftpSettings.password = QString::fromStdString(Server().Password());
        ftpSettings.folder = QLatin1Char('/') + folder;
        // The port is set on the client of the fixture's own publisher and is not part of the
        // settings. A test that wants a dead server changes it after this call, and a test with
        // its own publisher sets the port on that one's client.
        ftp.setPort(Server().Port());
    }

    void TickEverything()
    {
        // Four independent switches: the current picture and the numbered pairs, each by FTP and
        // to the network folder.
        photo.publishByFtp = photo.copyToNetwork = photo.storeByFtp = photo.storeToNetwork = true;
        photo.networkFolder = share.path();
        UseFtpServer();
    }

    void Start(const char* period1, const char* period2, const char* max)
    {
        // Periods are given as the texts of the input boxes. "10" and "120" give 120 / 10 = 12
        // with the tick at 11, so the first picture is stored; "10" and "10" give 1, which stores
        // every picture. The last text is the ring size, 0 for no limit.
        ASSERT_TRUE(StartRunValues(
            run, QString::fromUtf8(period1), QString::fromUtf8(period2), QString::fromUtf8(max)));
    }

    // The functions capture the fixture and read its fields when they are called, so settings and
    // frames changed after the cycle was made still count. A cycle must therefore not outlive its
    // test.
    SnapshotServices Services()
    {
        SnapshotServices services;
        services.grabFrame = [this](Bitmap& frame) {
            ++grabs;
            // A lost webcam: false is returned, and neither the file nor the frame is touched.
            if (!nextFrame)
                return false;
            // A good grab delivers the frame twice, as image.bmp and in memory. The relative name
            // works because the scratch folder is the current directory.
            WriteBitmapFile("image.bmp", *nextFrame);
            frame = *nextFrame;
            return true;
        };
        services.photoSettings = [this] { return photo; };
        services.motionSettings = [this] { return motion; };
        services.showDifference = [this](int value) { differences.push_back(value); };
        services.appendJournal = [this](const QString& line) { journal << line; };
        services.dateTimeText = [] { return fixedDateTime; };
        return services;
    }

    // The cycle works on the fixture's run and previous, not on copies: tests read the results
    // there, and a second call of Cycle() goes on from the state the first one left.
    SnapshotCycle Cycle() { return SnapshotCycle(Services(), publisher, run, previous); }

    // Folder() already ends with a slash, unlike the path of the QTemporaryDir in Shared(), which
    // needs one added.
    QString Work(const QString& name) const { return QString::fromStdString(work.Folder()) + name; }
    QString Remote(const QString& name) const { return remoteFolder + name; }
    QString Shared(const QString& name) const { return share.path() + QLatin1Char('/') + name; }

    static inline std::unique_ptr<PyFtpServer> server;
    // Made the current directory for the test, since the pictures are written under relative
    // names. It is declared before the publisher and so is destroyed after it.
    ScratchFolder work { ScratchFolder::CurrentDirectory::ThisFolder };
    QTemporaryDir share;
    PhotoSettings photo = InitialPhotoSettings();
    MotionSettings motion;
    FtpSettings ftpSettings;
    QString remoteFolder;
    Publisher publisher { *this };
    // Refers into the publisher and must stay declared after it, because members are initialised
    // in the order of their declaration.
    FtpClient& ftp = publisher.Ftp();
    RunValues run;
    // The frame that the next motion check compares with. It starts empty, which is the case of a
    // first check.
    std::optional<Bitmap> previous;
    // What the next grab returns; empty stands for a camera that gives no frame.
    std::optional<Bitmap> nextFrame = UniformFrame(320, 240, 128);
    int grabs = 0;
    QStringList journal;
    std::vector<int> differences;
};

TEST_F(SnapshotCycleTest, TimedRunWithEveryBoxTickedPublishesEverywhereInOrder)
{
    TickEverything();
    Start("10", "10", "3");
    SnapshotCycle cycle = Cycle();

    cycle.TimedSnapshot();

    // The current picture goes out before the pair, and within both steps the server comes before
    // the network folder.
    EXPECT_EQ(journal,
        QStringList({ fixedDateTime, acquired, sentByFtp, copiedToShare, pairSentByFtp, pairCopiedToShare }));
    const QByteArray picture = ReadBytes(Work("image.jpg"));
    ASSERT_FALSE(picture.isEmpty());
    // The numbered picture is compared byte for byte with image.jpg: it is a copy of that file,
    // not a second compression of the frame.
    for (const QString& name : { QStringLiteral("image.jpg"), QStringLiteral("image_0001.jpg") }) {
        EXPECT_EQ(ReadBytes(Remote(name)), picture) << name.toStdString();
        EXPECT_EQ(ReadBytes(Shared(name)), picture) << name.toStdString();
    }
    EXPECT_EQ(ReadBytes(Work("image_0001.jpg")), picture);
    const QByteArray thumbnail = ReadBytes(Work("vimage_0001.jpg"));
    ASSERT_FALSE(thumbnail.isEmpty());
    EXPECT_EQ(ReadBytes(Remote("vimage_0001.jpg")), thumbnail);
    EXPECT_EQ(ReadBytes(Shared("vimage_0001.jpg")), thumbnail);
    // The paths are relative, so a copy that left the process in another folder would send the
    // files of the next tick there.
    EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), QString::fromStdString(work.Folder()))
        << "the copy gives the folder back";
}

TEST_F(SnapshotCycleTest, TheRingOfThreeOverwritesTheOldestPair)
{
    TickEverything();
    Start("10", "10", "3");
    SnapshotCycle cycle = Cycle();

    QByteArray fourth;
    for (int tick = 1; tick <= 4; ++tick) {
        // The greys 40, 80, 120 and 160 make the four files differ, so their bytes tell which tick
        // wrote a number.
        nextFrame = UniformFrame(320, 240, static_cast<std::uint8_t>(40 * tick));
        cycle.TimedSnapshot();
        if (tick == 4)
            fourth = ReadBytes(Work("image.jpg"));
    }
    EXPECT_EQ(ReadBytes(Remote("image_0001.jpg")), fourth);
    EXPECT_EQ(ReadBytes(Shared("image_0001.jpg")), fourth);
    // Number 2 still holds the second picture: the wrap replaced the oldest pair and nothing else.
    EXPECT_NE(ReadBytes(Remote("image_0002.jpg")), fourth);
    for (const QString& name : { QStringLiteral("image_0004.jpg"), QStringLiteral("vimage_0004.jpg") }) {
        EXPECT_FALSE(QFileInfo::exists(Remote(name)));
        EXPECT_FALSE(QFileInfo::exists(Shared(name)));
        EXPECT_FALSE(QFileInfo::exists(Work(name)));
    }
    EXPECT_EQ(journal.count(pairSentByFtp), 4);
    // The numbers given were 1, 2, 3 and 1. The counter went back to 0 after the 3, and the fourth
    // picture left it at 1.
    EXPECT_EQ(run.StoreNumber, 1);
}

TEST_F(SnapshotCycleTest, ThumbnailsKeepTheFrameProportionsWithoutTheStamp)
{
    photo.storeToNetwork = true; // the network folder is left empty: nothing is copied
    photo.thumbnailWidthText = QStringLiteral("80");
    Start("10", "10", "0");
    SnapshotCycle cycle = Cycle();

    struct Case {
        int width, height, thumbnailHeight;
    };
    int number = 0;
    // The height is 80 divided by the frame's ratio: 320 / 240 gives 60, and 352 / 288 = 1.2222
    // gives 65.45, rounded to 65.
    for (const Case c : { Case { 320, 240, 60 }, Case { 352, 288, 65 } }) {
        nextFrame = UniformFrame(c.width, c.height, 200);
        cycle.TimedSnapshot();
        // Four digits filled up with zeros: the first pass gives "_0001.jpg". With periods of 10
        // and 10 each tick stores a pair, so this counter keeps step with the run's own.
        const QString suffix = QStringLiteral("_%1.jpg").arg(++number, 4, 10, QLatin1Char('0'));
        const PnmPicture thumbnail = DecodeWithDjpeg(Work("vimage" + suffix));
        EXPECT_EQ(thumbnail.width, 80);
        EXPECT_EQ(thumbnail.height, c.thumbnailHeight);
        // The numbered copy carries the stamp's black cell; the thumbnail does not.
        const PnmPicture copy = DecodeWithDjpeg(Work("image" + suffix));
        EXPECT_EQ(copy.width, c.width);
        // JPEG is lossy, so black is tested as below 60 and the frame's grey of 200 as above 180.
        EXPECT_LT(copy.Grey(1, 1), 60);
        EXPECT_GT(thumbnail.Grey(0, 0), 180);
    }
    EXPECT_EQ(journal.count(pairCopiedToShare), 0) << "no folder was reached";
}

TEST_F(SnapshotCycleTest, OnlyStorageByFtpSendsThePairsAtTheirCadence)
{
    photo.storeByFtp = true;
    UseFtpServer();
    Start("10", "120", "0");
    SnapshotCycle cycle = Cycle();

    std::vector<int> ticksWithPair;
    for (int tick = 1; tick <= 12; ++tick) {
        // Emptied before the tick, so a pair line found afterwards belongs to this tick alone.
        journal.clear();
        cycle.TimedSnapshot();
        if (journal.contains(pairSentByFtp))
            ticksWithPair.push_back(tick);
        if (tick == 1) {
            EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, pairSentByFtp }));
        }
    }
    // The tick counter starts at 11 of 12, so the first picture is stored; the next one follows
    // eleven pictures later.
    EXPECT_EQ(ticksWithPair, (std::vector<int> { 1, 12 }));
    EXPECT_TRUE(QFileInfo::exists(Remote("image_0002.jpg")));
    EXPECT_TRUE(QFileInfo::exists(Remote("vimage_0002.jpg")));
    // The box for the current picture is clear, so image.jpg stays in the work folder although the
    // server is in use.
    EXPECT_FALSE(QFileInfo::exists(Remote("image.jpg")));
}

TEST_F(SnapshotCycleTest, WithoutAStorageBoxNothingIsNumberedAndTheCadenceStands)
{
    Start("10", "120", "0");
    SnapshotCycle cycle = Cycle();
    cycle.TimedSnapshot();
    cycle.TimedSnapshot();
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, fixedDateTime, acquired }));
    EXPECT_TRUE(QFileInfo::exists(Work("image.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Work("image_0001.jpg")));
    // The counter still has its start value after two pictures, so the cadence does not run on
    // while there is nothing to store.
    EXPECT_EQ(run.StoreTick, 11);
    EXPECT_EQ(run.StoreNumber, 0);
}

TEST_F(SnapshotCycleTest, AnEmptyNetworkFolderCopiesNothingAndWritesNoLine)
{
    // The box is ticked but no folder is named. That is not an error: the tick ends normally and
    // the journal says nothing of a copy.
    photo.copyToNetwork = true;
    Start("10", "120", "0");
    Cycle().TimedSnapshot();
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired }));
}

TEST_F(SnapshotCycleTest, TheJpegHasTheQualityOfTheTrackBar)
{
    Start("10", "120", "0");
    SnapshotCycle cycle = Cycle();
    // A flat frame would compress to almost the same size at both qualities. Here 30000 of the
    // 76800 pixels have their red raised from 90 to 190.
    nextFrame = WithChangedPixels(UniformFrame(320, 240, 90), 30000, 100); // some detail to compress
    photo.quality = 95;
    cycle.TimedSnapshot();
    const qint64 fine = QFileInfo(Work("image.jpg")).size();
    // The settings are read again for each tick, so one cycle can serve for both qualities.
    photo.quality = 10;
    cycle.TimedSnapshot();
    const qint64 coarse = QFileInfo(Work("image.jpg")).size();
    EXPECT_LT(coarse, fine);
}

// Without the outbox ("Rattrapage" clear), the first failure ends the tick.
TEST_F(SnapshotCycleTest, AServerThatIsDownEndsTheTickAtTheUpload)
{
    // Must be cleared before the tick: with the outbox on, a failed upload would not stop the
    // storage step, which the checks below rely on.
    photo.catchUp = false;
    photo.publishByFtp = true;
    photo.storeByFtp = true;
    UseFtpServer();
    // Replaces the port that UseFtpServer has just set, so the order of these two calls matters.
    ftp.setPort(UnusedLoopbackPort());
    Start("10", "10", "0");
    SnapshotCycle cycle = Cycle();

    EXPECT_THROW(cycle.TimedSnapshot(), std::exception);
    // The picture is journaled once it is made and before it is delivered, so this line stands
    // even though the upload fails.
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired }));
    EXPECT_TRUE(QFileInfo::exists(Work("image.jpg")));
    // The upload of image.jpg failed before the storage step: nothing counted.
    EXPECT_EQ(run.StoreTick, 0);
    EXPECT_EQ(run.StoreNumber, 0);

    // Only the pair by FTP: the pair is numbered and written, then its upload fails.
    photo.publishByFtp = false;
    journal.clear();
    EXPECT_THROW(cycle.TimedSnapshot(), std::exception);
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired }));
    // The number is taken before the pair is sent, so the failed upload has used up number 1 and
    // the next pair is number 2.
    EXPECT_EQ(run.StoreNumber, 1);
    EXPECT_TRUE(QFileInfo::exists(Work("image_0001.jpg")));
    EXPECT_TRUE(QFileInfo::exists(Work("vimage_0001.jpg")));

    // The server is back: the next tick goes on from there.
    ftp.setPort(Server().Port());
    journal.clear();
    cycle.TimedSnapshot();
    // One pair line: with the outbox off, the pair that failed is not sent again.
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, pairSentByFtp }));
    EXPECT_TRUE(QFileInfo::exists(Remote("image_0002.jpg")));
}

// With the outbox, a destination that fails ends only what goes to it: the
// pair is made and goes where it can, the failed destination is not tried
// again in the tick, each pair is noted as delivered or waiting, and the
// tick's errors come together at its end, one per line.
TEST_F(SnapshotCycleTest, WithTheOutboxEachDestinationFailsOnItsOwn)
{
    photo.publishByFtp = photo.copyToNetwork = photo.storeByFtp = photo.storeToNetwork = true;
    UseFtpServer();
    // A folder that can be entered but takes no copy.
    photo.networkFolder = QStringLiteral("/proc");
    Start("10", "10", "0");
    auto realServer = std::make_unique<ServerDestination>(*this);
    // Taken before the move below. It stays valid because moving a unique_ptr hands over the
    // pointer and leaves the object where it is.
    FtpClient& client = realServer->Ftp();
    // This publisher has destinations of its own, so the port of the fixture's client has no
    // effect on it.
    client.setPort(UnusedLoopbackPort());
    const QString outboxFile = Work(QString::fromLatin1(Outbox::FileName));
    auto server = std::make_unique<WatchedDestination>(std::move(realServer), outboxFile);
    auto folder
        = std::make_unique<WatchedDestination>(std::make_unique<NetworkFolderDestination>(*this), outboxFile);
    WatchedDestination& serverSends = *server;
    WatchedDestination& folderSends = *folder;
    std::vector<std::unique_ptr<Destination>> destinations;
    // The order in this list is the order of the deliveries, and so also the order of the error
    // lines checked below.
    destinations.push_back(std::move(server));
    destinations.push_back(std::move(folder));
    Publisher watched(*this, std::move(destinations));
    watched.LoadOutbox(); // as a run's start does
    SnapshotCycle cycle(Services(), watched, run, previous);

    try {
        cycle.TimedSnapshot();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QStringList lines = QString::fromUtf8(error.what()).split(QLatin1Char('\n'));
        // Two errors make three lines, since the text of the socket error has a line break of its
        // own.
        ASSERT_EQ(lines.size(), 3) << error.what();
        EXPECT_EQ(lines.mid(0, 2), QStringList({ "Socket Error # 111", "Connection refused." }));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Cannot copy file \""))) << lines[2].toStdString();
    }
    // The tick has two things to send, the picture and the pair. The failure of the first closes
    // the destination for the rest of the tick, so the second is not tried.
    EXPECT_EQ(serverSends.tries, 1);
    EXPECT_EQ(folderSends.tries, 1) << "one failed try a tick for each destination";
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired }));
    EXPECT_TRUE(QFileInfo::exists(Work("image_0001.jpg")));
    EXPECT_TRUE(QFileInfo::exists(Work("vimage_0001.jpg")));
    EXPECT_TRUE(watched.WaitingPairs().Contains(PairDestination::Ftp, 1));
    EXPECT_TRUE(watched.WaitingPairs().Contains(PairDestination::Share, 1));
    const QByteArray saved = ReadBytes(outboxFile);
    // The outbox file has a line for each waiting pair and destination. The line breaks on both
    // sides pin the whole line, so that "ftp 12" would not pass for "ftp 1".
    EXPECT_TRUE(saved.contains("\nftp 1\n") && saved.contains("\nlan 1\n")) << saved.toStdString();
    EXPECT_EQ(watched.LastOutcome(PairDestination::Ftp), DeliveryOutcome::Failed);
    EXPECT_EQ(watched.LastOutcome(PairDestination::Share), DeliveryOutcome::Failed);

    // The server back, the folder still refusing: the server gets everything,
    // and the pair was noted as waiting before it was sent anywhere.
    client.setPort(Server().Port());
    journal.clear();
    // Forgets the sends of the first tick, so the indexes below count those of the second tick.
    serverSends.outboxAtSend.clear();
    // The tick still ends with an error, that of the folder, although the server took everything.
    EXPECT_THROW(cycle.TimedSnapshot(), std::exception);
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, sentByFtp, pairSentByFtp }));
    EXPECT_EQ(ReadBytes(Remote("image_0002.jpg")), ReadBytes(Work("image_0002.jpg")));
    // The first send is image.jpg and the second the pair, so index 1 shows the outbox at the
    // moment the pair went out.
    ASSERT_EQ(serverSends.outboxAtSend.size(), 2);
    // Pair 2 is on disk for both destinations before the first of them is tried, so a run cut off
    // in the middle of a send would still find it there.
    EXPECT_TRUE(serverSends.outboxAtSend[1].contains("ftp 2\n")) << serverSends.outboxAtSend[1].toStdString();
    EXPECT_TRUE(serverSends.outboxAtSend[1].contains("lan 2\n")) << serverSends.outboxAtSend[1].toStdString();
    // A delivery that worked takes the pair off the list of that destination alone; the folder
    // still waits for it.
    EXPECT_FALSE(watched.WaitingPairs().Contains(PairDestination::Ftp, 2));
    EXPECT_TRUE(watched.WaitingPairs().Contains(PairDestination::Share, 2));
    EXPECT_EQ(watched.LastOutcome(PairDestination::Ftp), DeliveryOutcome::Worked);
}

// A destination that keeps no outbox (the shape of one that only hears of the
// pictures) gets what the settings send it, and a failure of it is the tick's
// error but leaves nothing waiting and nothing to catch up.
TEST_F(SnapshotCycleTest, ADestinationWithoutAnOutboxTakesItsFilesAndNeverWaits)
{
    struct Listener final : Destination {
        // No key means that there is no list in the outbox under which a pair could wait.
        std::optional<PairDestination> OutboxKey() const override { return std::nullopt; }
        bool TakesPicture(const PhotoSettings&) const override { return true; }
        bool TakesPairs(const PhotoSettings&) const override { return true; }
        bool Named(const PhotoSettings&) const override { return true; }
        std::optional<DeliveryWay> Send(const std::vector<std::string>& names, const FtpTimeouts*) override
        {
            // Noted before the throw, so a failed try shows up in the list too.
            sent.push_back(names);
            if (down)
                throw Exception("the listener is down");
            // The way returned chooses the journal line, which is why the lines expected below are
            // those of an FTP delivery.
            return DeliveryWay::Ftp;
        }
        std::vector<std::vector<std::string>> sent;
        bool down = false;
    };
    auto owned = std::make_unique<Listener>();
    // The publisher takes ownership below; this reference lets the test switch the listener and
    // read what it got.
    Listener& listener = *owned;
    std::vector<std::unique_ptr<Destination>> destinations;
    destinations.push_back(std::move(owned));
    Publisher publishing(*this, std::move(destinations));
    publishing.LoadOutbox();
    Start("10", "10", "0");
    SnapshotCycle cycle(Services(), publishing, run, previous);

    cycle.TimedSnapshot();
    using Names = std::vector<std::string>;
    // The picture goes in one call and the pair in another, with both names of the pair together.
    EXPECT_EQ(
        listener.sent, (std::vector<Names> { { "image.jpg" }, { "image_0001.jpg", "vimage_0001.jpg" } }));
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, sentByFtp, pairSentByFtp }));

    listener.down = true;
    listener.sent.clear();
    journal.clear();
    try {
        cycle.TimedSnapshot();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "the listener is down");
    }
    // The picture was refused, so the pair was not offered in the same tick.
    EXPECT_EQ(listener.sent, std::vector<Names> { { "image.jpg" } }) << "not tried again in the tick";
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired }));
    EXPECT_TRUE(publishing.WaitingPairs().Empty());
    EXPECT_FALSE(QFileInfo::exists(Work(QString::fromLatin1(Outbox::FileName))));
    // Switched on again before the catch-up, so an attempt to send would succeed and be seen in
    // the list.
    listener.down = false;
    EXPECT_EQ(publishing.CatchUp(1000, false), QString());
    // The one entry is the failed picture from the tick before; the catch-up has added none.
    EXPECT_EQ(listener.sent.size(), 1u) << "nothing to catch up";
}

TEST_F(SnapshotCycleTest, ARingIsNotOverrunByFailedUploads)
{
    photo.storeByFtp = true;
    UseFtpServer();
    ftp.setPort(UnusedLoopbackPort());
    // A ring of two, so the five failing ticks below take the numbers 1, 2, 1, 2 and 1.
    Start("10", "10", "2");
    SnapshotCycle cycle = Cycle();
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_THROW(cycle.TimedSnapshot(), std::exception);
    EXPECT_TRUE(QFileInfo::exists(Work("image_0002.jpg")));
    // A counter that turned back only after a successful delivery would have gone on to 3 here.
    EXPECT_FALSE(QFileInfo::exists(Work("image_0003.jpg")));
}

// A grab without a frame (the webcam lost) ends every kind of tick with the
// error of a missing image.bmp, even when an image.bmp of an earlier grab is
// still there: that older frame is neither stamped, published, journaled nor
// compared, and it is removed.
TEST_F(SnapshotCycleTest, AGrabWithoutAFrameEndsTheTickAndNeverUsesAnOlderImageBmp)
{
    photo.publishByFtp = photo.copyToNetwork = photo.storeToNetwork = true;
    photo.networkFolder = share.path();
    UseFtpServer();
    Start("10", "10", "0");
    // With a threshold of 0 a comparison of equal-sized frames takes a picture, so a motion tick
    // that wrongly went on would be noticed.
    motion.threshold = 0;
    // The three kinds of tick share the grab, so the same checks have to hold for each of them.
    const std::function<void(SnapshotCycle&)> ticks[] = { [](SnapshotCycle& cycle) { cycle.TimedSnapshot(); },
        [](SnapshotCycle& cycle) { cycle.MotionSnapshot(); },
        [](SnapshotCycle& cycle) { cycle.ManualSnapshot(); } };
    for (const auto& tick : ticks) {
        // Has the same size as previous but another grey: if this older file were used, the motion
        // check would report a difference and put grey 10 in place of 200.
        WriteBitmapFile("image.bmp", UniformFrame(64, 48, 10)); // left by an earlier grab
        previous = UniformFrame(64, 48, 200);
        nextFrame.reset();
        journal.clear();
        differences.clear();
        SnapshotCycle cycle = Cycle();
        std::string tickError;
        try {
            tick(cycle);
            ADD_FAILURE() << "a tick without a frame went on";
        } catch (const std::exception& error) {
            tickError = error.what();
        }
        EXPECT_FALSE(QFileInfo::exists(Work("image.bmp"))) << "the older frame is gone";
        std::string missingFileError;
        try {
            // The expected text is taken from a real read of the missing file instead of being
            // written out here. This works only after the tick has removed image.bmp; otherwise
            // the read would succeed and leave the text empty.
            ReadBitmapFile("image.bmp");
        } catch (const std::exception& error) {
            missingFileError = error.what();
        }
        EXPECT_EQ(tickError, missingFileError);
        // Also rules out that the two texts are equal merely because both are empty.
        EXPECT_NE(tickError.find("image.bmp"), std::string::npos) << tickError;
        EXPECT_FALSE(QFileInfo::exists(Work("image.jpg")));
        EXPECT_TRUE(journal.isEmpty());
        EXPECT_TRUE(differences.empty()) << "nothing compared";
        EXPECT_EQ(previous->pixels.front(), 200) << "the previous frame stays";
    }
    EXPECT_FALSE(QFileInfo::exists(Remote("image.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Shared("image.jpg")));
    // No pair was begun, so the failed ticks have not used up a number.
    EXPECT_EQ(run.StoreNumber, 0);

    // The camera is back: the next tick takes its frame.
    nextFrame = UniformFrame(320, 240, 128);
    Cycle().TimedSnapshot();
    // The older frame was 64 pixels wide, so a width of 320 proves that the new one was taken.
    EXPECT_EQ(DecodeWithDjpeg(Remote("image.jpg")).width, 320);
    EXPECT_EQ(ReadBitmapFile("image.bmp").width, 320);
}

TEST_F(SnapshotCycleTest, AThumbnailWidthWithoutANumberGivesAnEmptyFile)
{
    photo.storeToNetwork = true;
    photo.thumbnailWidthText = QStringLiteral("none");
    Start("10", "10", "0");
    Cycle().TimedSnapshot();
    // Checked first, because QFileInfo also reports a size of 0 for a file that does not exist.
    ASSERT_TRUE(QFileInfo::exists(Work("vimage_0001.jpg")));
    EXPECT_EQ(QFileInfo(Work("vimage_0001.jpg")).size(), 0);
}

TEST_F(SnapshotCycleTest, TheManualSnapshotOnlyWritesThePicture)
{
    Start("10", "120", "5");
    // A copy, so the store values after the snapshot can be compared with those of the start.
    const RunValues before = run;
    // An older file of another size; the width of 320 below shows that the manual grab has
    // replaced it.
    WriteBitmapFile("image.bmp", UniformFrame(32, 32, 0));
    nextFrame = UniformFrame(320, 240, 255);

    Cycle().ManualSnapshot();

    EXPECT_EQ(ReadBitmapFile("image.bmp").width, 320);
    const PnmPicture picture = DecodeWithDjpeg(Work("image.jpg"));
    EXPECT_EQ(picture.width, 320);
    EXPECT_LT(picture.Grey(1, 1), 60) << "stamped";
    // This point lies well outside the stamp, which is at most 20 pixels high, so the white of the
    // frame must show.
    EXPECT_GT(picture.Grey(300, 200), 240);
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(run.StoreTick, before.StoreTick);
    EXPECT_EQ(run.StoreNumber, before.StoreNumber);
    EXPECT_FALSE(QFileInfo::exists(Work("image_0001.jpg")));
}

// How far the picture's top-left corner is from the stamp cell, on average,
// and beyond the cell's right edge (as far as a longer text would reach)
// from the frame's own grey.
double StampDifference(const PnmPicture& picture, const QImage& cell, int background)
{
    double total = 0;
    long count = 0;
    for (int y = 0; y < cell.height(); ++y) {
        // The 40 extra columns catch a stamp with a longer text than expected. The picture must be
        // at least that much wider than the cell.
        for (int x = 0; x < cell.width() + 40; ++x) {
            const int expected = x < cell.width() ? qGray(cell.pixel(x, y)) : background;
            total += std::abs(picture.Grey(x, y) - expected);
            ++count;
        }
    }
    // A null cell has no pixels to compare. It counts as the greatest difference, so it can't pass
    // for a match.
    return count == 0 ? 255 : total / static_cast<double>(count);
}

TEST_F(SnapshotCycleTest, TheDateLineAndTheStampReadTheClock)
{
    // The pattern below has the day first and slashes between, which depends on this locale.
    ASSERT_TRUE(UseFrenchTimeLocale());
    Start("10", "120", "0");
    SnapshotServices services = Services();
    // Replaces the fixed text by the real clock; the other services stay those of the fixture.
    services.dateTimeText = [] { return DateTimeTextNow(); };
    SnapshotCycle cycle(services, publisher, run, previous);
    // Read on both sides of the tick, since the second may change while it runs. The journal and
    // the stamp may match either reading.
    const QString before = DateTimeTextNow();
    cycle.TimedSnapshot();
    const QString after = DateTimeTextNow();
    // Fatal on purpose: the checks below read the first entry.
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0] == before || journal[0] == after) << journal[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/20\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(journal[0])
                    .hasMatch())
        << "day/month/year hours:minutes:seconds: " << journal[0].toStdString();

    // The stamp in the picture prints the same text, and nothing beyond it.
    const PnmPicture picture = DecodeWithDjpeg(Work("image.jpg"));
    // Starts at the greatest possible average, and the better of the two candidate texts counts.
    double closest = 255;
    for (const QString& text : { before, after })
        closest = std::min(closest, StampDifference(picture, RenderStamp(text), 128));
    // Leaves room for the loss of JPEG around the edges of the letters.
    EXPECT_LT(closest, 6.0);
}

// The motion gate: the frames a check sees, the track bars, the answer.
struct GateCase {
    const char* name;
    bool withPrevious;
    // Used only with withPrevious; a value other than 100 gives the case of a changed frame size.
    int previousWidth;
    int changedPixels; // of 100 x 100, by `step` on one channel (from 20)
    int step;
    int threshold;
    int sensitivity;
    // The share of changed pixels in percent, or one of two special values: 101 when there was no
    // frame before, -1 when the sizes differ.
    int difference;
    bool picture;
};

// GoogleTest finds this by overload and prints the case by its name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes the whole set-up of SnapshotCycleTest and adds the parameter, so the gate is tested
// through a real tick.
class MotionGateTest : public SnapshotCycleTest, public testing::WithParamInterface<GateCase> { };

TEST_P(MotionGateTest, ShowsTheDifferenceAndTakesAPictureWhenItReachesTheThreshold)
{
    const GateCase& c = GetParam();
    const Bitmap before = UniformFrame(100, 100, 20);
    if (c.withPrevious)
        previous = UniformFrame(c.previousWidth, 100, 20);
    // The changed pixels go from 20 to at most 220, so the byte does not wrap.
    nextFrame = WithChangedPixels(before, c.changedPixels, c.step);
    motion.threshold = c.threshold;
    motion.sensitivity = c.sensitivity;
    Start("10", "120", "0");

    Cycle().MotionSnapshot();

    // Compares the whole list: the difference is shown exactly once for a check, whether or not a
    // picture follows.
    EXPECT_EQ(differences, std::vector<int> { c.difference });
    EXPECT_EQ(QFileInfo::exists(Work("image.jpg")), c.picture);
    // A picture writes the date line and the line of the grab, as no delivery is ticked. A check
    // without a picture leaves the journal alone.
    EXPECT_EQ(journal.size(), c.picture ? 2 : 0);
    ASSERT_TRUE(previous.has_value()) << "the frame is kept whatever the answer";
    EXPECT_EQ(previous->width, 100);
    // The new frame is kept as it was grabbed. If it carried the stamp, the next check would count
    // the changing time as motion.
    EXPECT_EQ(previous->pixels, nextFrame->pixels);
}

// The percentage is cut, not rounded: 9999 of 10000 pixels give 99, which misses a threshold of
// 100. The 101 of a first check passes even the highest threshold used here, and the -1 of a size
// change misses even a threshold of 0. A sensitivity of 255 counts a step of 1, while 254 ignores
// it and 0 counts nothing.
INSTANTIATE_TEST_SUITE_P(MotionGate, MotionGateTest,
    testing::Values(GateCase { "FirstCheckAlwaysTakesOne", false, 0, 0, 0, 100, 64, 101, true },
        GateCase { "ThresholdZeroTakesEveryCheck", true, 100, 0, 0, 0, 64, 0, true },
        GateCase { "BelowTheThreshold", true, 100, 4900, 200, 50, 64, 49, false },
        GateCase { "ReachingTheThreshold", true, 100, 5000, 200, 50, 64, 50, true },
        GateCase { "SensitivityZeroNeverCounts", true, 100, 10000, 200, 1, 0, 0, false },
        GateCase { "SensitivityZeroThresholdZero", true, 100, 10000, 200, 0, 0, 0, true },
        GateCase { "Sensitivity255CountsAStepOfOne", true, 100, 10000, 1, 100, 255, 100, true },
        GateCase { "Sensitivity254IgnoresAStepOfOne", true, 100, 10000, 1, 1, 254, 0, false },
        GateCase { "ThresholdHundredNeedsEveryPixel", true, 100, 9999, 200, 100, 64, 99, false },
        GateCase { "ThresholdHundredEveryPixel", true, 100, 10000, 200, 100, 64, 100, true },
        GateCase { "ASizeChangeNeverTakesOne", true, 120, 10000, 200, 0, 64, -1, false }),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(SnapshotCycleTest, MotionComparesConsecutiveChecksNotTheLastPicture)
{
    photo.storeToNetwork = true;
    Start("10", "10", "0");
    motion.threshold = 30;
    // The highest sensitivity, so the step of 10 used below surely counts as a change.
    motion.sensitivity = 255;
    SnapshotCycle cycle = Cycle();
    const Bitmap still = UniformFrame(100, 100, 100);

    // 20 % moves at each of four checks; only the first check (none before it)
    // passes the gate, though 80 % differ from the picture it took.
    for (int check = 0; check < 4; ++check) {
        // The checks change 0, 2000, 4000 and 6000 pixels of the same still frame. Each differs
        // from the one before by 2000 of 10000, which is 20 %. Compared with the first frame, the
        // third check would already reach 40 % and pass the threshold of 30.
        nextFrame = WithChangedPixels(still, 2000 * check, 10);
        cycle.MotionSnapshot();
    }
    EXPECT_EQ(differences, (std::vector<int> { 101, 20, 20, 20 }));
    EXPECT_EQ(journal.count(acquired), 1);
    // The pair belongs to the first check; a check that the gate stops takes no number.
    EXPECT_EQ(run.StoreNumber, 1);
}

TEST_F(SnapshotCycleTest, APictureOfAMotionCheckIsPublishedWithItsThumbnail)
{
    photo.storeToNetwork = true;
    photo.networkFolder = share.path();
    Start("10", "10", "0");
    nextFrame = UniformFrame(320, 240, 200);
    Cycle().MotionSnapshot();
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, pairCopiedToShare }));
    // Read from the network folder and not from the work folder, so the copy itself is checked as
    // well.
    const PnmPicture thumbnail = DecodeWithDjpeg(Shared("vimage_0001.jpg"));
    EXPECT_EQ(thumbnail.width, 80);
    EXPECT_EQ(thumbnail.height, 60);
    EXPECT_GT(thumbnail.Grey(0, 0), 180) << "made from the frame without the stamp";
    EXPECT_LT(DecodeWithDjpeg(Shared("image_0001.jpg")).Grey(1, 1), 60);
}

TEST_F(SnapshotCycleTest, AFailedMotionTickKeepsTheOlderPreviousFrame)
{
    photo.publishByFtp = true;
    UseFtpServer();
    ftp.setPort(UnusedLoopbackPort());
    // Lets the check through the gate, so the tick gets as far as the upload that fails.
    motion.threshold = 0;
    // The same size as the new frame, so the check is a normal comparison; the grey of 7 tells the
    // two frames apart afterwards.
    previous = UniformFrame(100, 100, 7);
    nextFrame = UniformFrame(100, 100, 100);
    Start("10", "10", "0");
    EXPECT_THROW(Cycle().MotionSnapshot(), std::exception);
    ASSERT_TRUE(previous.has_value());
    // The new frame is put in place only by a tick that ends without error, so the next check
    // still compares with the older one.
    EXPECT_EQ(previous->pixels.front(), 7);
}

TEST(Stamp, IsDrawnAtTheTopLeftCornerAndCutAtTheEdges)
{
    const QString text = QStringLiteral("14/12/2011 11:05:03");
    const QImage cell = RenderStamp(text);

    Bitmap large = UniformFrame(320, 240, 77);
    DrawStamp(large, text);
    int changedOutside = 0;
    for (int y = 0; y < large.height; ++y) {
        for (int x = 0; x < large.width; ++x) {
            // A row holds three bytes a pixel, blue first, which is why red is compared with p[2]
            // and blue with p[0].
            const std::uint8_t* p = large.ScanLine(y) + x * 3;
            if (x < cell.width() && y < cell.height()) {
                const QRgb expected = cell.pixel(x, y);
                // Fatal, so a misplaced stamp is reported once and not for thousands of pixels;
                // for the same reason those outside the cell are merely counted.
                ASSERT_EQ(p[2], qRed(expected));
                ASSERT_EQ(p[1], qGreen(expected));
                ASSERT_EQ(p[0], qBlue(expected));
            } else if (p[0] != 77 || p[1] != 77 || p[2] != 77) {
                ++changedOutside;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0);

    // Smaller than the cell in both directions, so the stamp has to be cut on the right and at the
    // bottom.
    Bitmap small = UniformFrame(10, 5, 77);
    DrawStamp(small, text);
    EXPECT_EQ(small.width, 10);
    // 150 bytes, as before the drawing: the frame does not grow to hold the text.
    EXPECT_EQ(small.pixels.size(), 10u * 5 * 3);
    EXPECT_EQ(small.pixels[0], 0) << "the black cell covers the corner";

    // A frame without pixels is accepted and stays empty.
    Bitmap empty;
    DrawStamp(empty, text);
    EXPECT_TRUE(empty.Empty());
}
// The numbered copy that cannot be made (here a folder stands in the way, as
// a full disk would refuse it) ends the tick with its error: nothing of the
// pair is made, published or journaled, and nothing is left half made.
TEST_F(SnapshotCycleTest, ANumberedCopyThatFailsEndsTheTickBeforeThePairIsPublished)
{
    photo.copyToNetwork = photo.storeToNetwork = true;
    photo.networkFolder = share.path();
    Start("10", "10", "0");
    // Makes a folder with the name of the numbered copy and puts another folder in it, so that the
    // name can't be taken by a file.
    ASSERT_TRUE(QDir().mkpath(Work("image_0001.jpg/in the way")));
    SnapshotCycle cycle = Cycle();

    try {
        cycle.TimedSnapshot();
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot copy file \"image.jpg\" to \"image_0001.jpg\""),
            std::string::npos)
            << error.what();
    }
    // The current picture had already reached the network folder when the numbered copy failed, so
    // its line stays.
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, copiedToShare }));
    EXPECT_FALSE(QFile::exists(Work("vimage_0001.jpg")));
    EXPECT_FALSE(QFile::exists(Shared("image_0001.jpg")));
    // Temporary files start with a dot, and QDir lists those only with the Hidden filter; without
    // it the check would pass whatever was left behind.
    EXPECT_EQ(QDir(Work(QString())).entryList({ QStringLiteral(".*.tmp") }, QDir::Files | QDir::Hidden),
        QStringList());

    // The next stored picture takes the next number, and is published whole.
    journal.clear();
    // Number 1 was used up by the failed tick, so this one writes image_0002.jpg and does not meet
    // the folder again.
    cycle.TimedSnapshot();
    EXPECT_EQ(journal, QStringList({ fixedDateTime, acquired, copiedToShare, pairCopiedToShare }));
    EXPECT_EQ(ReadBytes(Shared("image_0002.jpg")), ReadBytes(Work("image.jpg")));
}
} // namespace
