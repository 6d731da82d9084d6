// The video compilation from the command line, run as the real program with
// no display at all, its videos read back by ffprobe and ffmpeg.

#include "VideoTestSupport.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "video/AviCompressors.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace videotest;

namespace {
// What one run of the program left behind, filled in by Wait. The status stays -1 until an exit
// code has been read, and empty output lines are not kept.
struct Finished {
    int status = -1;
    QStringList out; // standard output, line by line
    QString err; // standard error as it is
};

// Runs the real program on a scratch folder of pictures. Start launches it and Wait collects its
// end; Run does both, and a test calls them apart only when it must act while the program is
// working. The single QProcess is used again for each run, so one run has to be waited for before
// the next is started.
class CompileVideo : public testing::Test {
protected:
    // Starts the program without any display: no X11, no Wayland, no Qt platform chosen.
    void Start(const QStringList& arguments, const std::string& workingFolder = std::string())
    {
        // The rest of the environment is passed on; only the variables that could lead Qt to a
        // display or a platform are taken out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(environment);
        // Without a working folder of its own, a run takes place in the pictures' folder.
        program.setWorkingDirectory(
            QString::fromStdString(workingFolder.empty() ? folder.Path().string() : workingFolder));
        program.start(QStringLiteral(TORVELLE_PROGRAM), arguments);
        // ASSERT_TRUE can only be used in a function that returns void, which is why Start returns
        // nothing, while Wait, which returns a Finished, has to use EXPECT_TRUE.
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    Finished Wait()
    {
        Finished finished;
        // QProcess gathers both output channels while it waits, so a program that writes much is
        // not held up by a full pipe, and the reads below get everything.
        EXPECT_TRUE(program.waitForFinished(120000));
        // After a crash or a killing signal the exit code means nothing, so the way the program
        // ended is checked first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        finished.status = program.exitCode();
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        // The newline after the last line would otherwise add an empty entry, and the comparisons
        // with Progress would fail.
        finished.out = out.split(u'\n', Qt::SkipEmptyParts);
        finished.err = QString::fromUtf8(program.readAllStandardError());
        return finished;
    }

    Finished Run(const QStringList& arguments, const std::string& workingFolder = std::string())
    {
        Start(arguments, workingFolder);
        return Wait();
    }

    QString FolderArgument() const
    {
        return QString::fromStdString("--compile-video=" + folder.Path().string());
    }

    void TearDown() override
    {
        // A failed ASSERT can leave a test between Start and Wait with the program still running;
        // it is ended here, before its folders are removed.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Members are destroyed in reverse order, so both folders, declared first, outlast the process
    // that uses them.
    ScratchFolder folder;
    QTemporaryDir runtime;
    QProcess program;
};

// The lines the program prints for pictures first to last, both included: Progress(1, 3) gives
// three lines. The number is written by NumberedNameDigits, so it has the same digits as in the
// file names.
QStringList Progress(int first, int last)
{
    QStringList lines;
    for (int n = first; n <= last; ++n)
        lines << QStringLiteral("Image n° ") + QString::fromStdString(NumberedNameDigits(n));
    return lines;
}

TEST_F(CompileVideo, CompilesTheFolderWithMotionJpegAtTwelveByDefault)
{
    WritePictures(folder, 1, 6, 64, 48);
    const Finished run = Run({ FolderArgument() });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The << appends the video's full name to the list that Progress returns, so this checks seven
    // lines and their order.
    EXPECT_EQ(run.out, Progress(1, 6) << QString::fromStdString(folder.File("video.avi")));
    EXPECT_EQ(run.err, QString());
    const ProbedVideo video = ProbeVideo(folder.File("video.avi"));
    EXPECT_EQ(video.codecName, "mjpeg");
    EXPECT_EQ(video.decodedFrames, 6);
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    // ffprobe gives the rate as a fraction, so 12 frames a second reads "12/1".
    EXPECT_EQ(video.frameRate, "12/1");
}

// One set of options with the codec and rate that ffprobe must then report; the name becomes part
// of the test's name.
struct OptionCase {
    const char* name;
    QStringList options;
    const char* codecName;
    const char* frameRate;
};

// GoogleTest finds this overload by the argument's type and prints the case by its name; without
// it, failures would show the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompileVideoOptions : public CompileVideo, public testing::WithParamInterface<OptionCase> { };

// The rate and the compressor as given; a folder relative to the current
// one gives the video's full name. The frames are the pictures.
TEST_P(CompileVideoOptions, TakesTheRateAndTheCompressor)
{
    const OptionCase& c = GetParam();
    WritePictures(folder, 1, 4, 48, 32);
    const std::filesystem::path path(folder.Path().string());
    // The path is split in two: for a folder /tmp/abc the program runs in /tmp with
    // --compile-video=abc. The output must still show the full name.
    const Finished run = Run(
        QStringList { QString::fromStdString("--compile-video=" + path.filename().string()) } + c.options,
        path.parent_path().string());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, Progress(1, 4) << QString::fromStdString(folder.File("video.avi")));
    const ProbedVideo video = ProbeVideo(folder.File("video.avi"));
    EXPECT_EQ(video.codecName, c.codecName);
    EXPECT_EQ(video.frameRate, c.frameRate);
    const std::vector<Bitmap> frames = DecodeFrames(folder.File("video.avi"), 48, 32);
    // The loop below indexes four frames, so another count has to end the test here.
    ASSERT_EQ(frames.size(), 4u);
    // Frames count from 0 and pictures from 1, so frames[0] belongs to image 1. The limit on the
    // mean difference leaves room for a lossy compressor such as mpeg4, which an exact comparison
    // would refuse.
    for (int n = 1; n <= 4; ++n)
        EXPECT_LT(MeanDifference(frames[n - 1], DecodeJpegFile(folder.File(NumberedName("image_", n)))), 6.0)
            << n;
}

// The last argument names each test after its case, so the names must be unique and hold only
// letters and digits. "Ffv1At12" passes no --rate and so expects the default of 12.
INSTANTIATE_TEST_SUITE_P(Options, CompileVideoOptions,
    testing::Values(OptionCase { "Uncompressed1", { "--rate=1", "--codec=rawvideo" }, "rawvideo", "1/1" },
        OptionCase { "Mpeg4At25", { "--codec=mpeg4", "--rate=25" }, "mpeg4", "25/1" },
        OptionCase { "Ffv1At12", { "--codec=ffv1" }, "ffv1", "12/1" }),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// What a check refuses: status 2, the reason on standard error, no video.
TEST_F(CompileVideo, RefusesWithStatusTwoAndTheReason)
{
    struct Refusal {
        const char* name;
        QStringList arguments;
        bool withFirstPicture;
        QString error; // the whole of standard error, or the start of it
    };
    const QString folderArgument = FolderArgument();
    // Rates 0 and 26 lie just outside the range: CompileVideoOptions has 1 and 25 accepted.
    const Refusal refusals[] = {
        { "no folder", { "--compile-video=" }, true,
            QStringLiteral("Sélectionnez le dossier contenant les images numérotées!\n") },
        { "no first picture", { folderArgument }, false,
            QStringLiteral("La première image (indice 1) est manquante !\n") },
        { "missing folder", { folderArgument + "/nowhere" }, false,
            QStringLiteral("La première image (indice 1) est manquante !\n") },
        { "unknown codec", { folderArgument, "--codec=nope" }, true,
            QStringLiteral("torvelle: --codec=nope : ") },
        { "rate 0", { folderArgument, "--rate=0" }, true, QStringLiteral("torvelle: --rate=0 : ") },
        { "rate 26", { folderArgument, "--rate=26" }, true, QStringLiteral("torvelle: --rate=26 : ") },
        { "rate not a number", { folderArgument, "--rate=12x" }, true,
            QStringLiteral("torvelle: --rate=12x : ") },
        { "unknown option", { folderArgument, "--rte=5" }, true, QStringLiteral("torvelle: --rte=5 : ") },
        { "codec without folder", { "--codec=mjpeg" }, true, QStringLiteral("torvelle: --codec=mjpeg ") },
    };
    // Image 2 stays for all the cases, so "no first picture" is a folder that has pictures but
    // lacks number 1.
    WritePictures(folder, 2, 2, 16, 16);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // The cases share one folder, so each sets the first picture's presence anew, whatever the
        // case before it left. Removing a file that is already gone is no error.
        if (refusal.withFirstPicture)
            WritePictures(folder, 1, 1, 16, 16);
        else
            std::filesystem::remove(folder.File(NumberedName("image_", 1)));
        const Finished run = Run(refusal.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(refusal.error)) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(u'\n'));
        // startsWith lets a case give only the beginning of the message; the single newline, at
        // the end, shows that nothing else follows it.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringList());
        EXPECT_FALSE(std::filesystem::exists(folder.File("video.avi")));
    }
}

// Without a prompt an existing video.avi is kept unless --overwrite is given.
TEST_F(CompileVideo, ReplacesAnExistingVideoOnlyWithOverwrite)
{
    WritePictures(folder, 1, 2, 16, 16);
    const std::vector<uint8_t> old = { 'o', 'l', 'd' };
    WriteBytes(folder.File("video.avi"), old);

    const Finished kept = Run({ FolderArgument() });
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err.toStdString(),
        "torvelle: " + folder.File("video.avi") + " existe déjà (--overwrite pour le remplacer)\n");
    EXPECT_EQ(kept.out, QStringList());
    // The old bytes are no video at all, so finding them again proves that the file was not
    // touched.
    EXPECT_EQ(ReadBytes(folder.File("video.avi")), old);

    const Finished replaced = Run({ FolderArgument(), "--overwrite" });
    EXPECT_EQ(replaced.status, 0) << replaced.err.toStdString();
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 2);
}

// One compressor a line, as the dialog offers them: the encoder name that
// --codec= takes (one that FFmpeg's own list has as a video encoder), then
// what the dialog shows.
TEST_F(CompileVideo, ListsTheCompressorsTheDialogOffers)
{
    const Finished run = Run({ "--codec=list" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, QString());

    // The encoders that the ffmpeg command itself lists, read from its text output: flags first,
    // then the name.
    std::set<std::string> videoEncoders;
    std::istringstream encoders(CommandOutput("ffmpeg -hide_banner -encoders"));
    bool listStarted = false;
    for (std::string line; std::getline(encoders, line);) {
        std::istringstream words(line);
        std::string flags, name;
        words >> flags >> name;
        // The legend above the list also has a line starting with "V", so lines count only after
        // the dashes. The flag is updated last, which keeps the dashed line itself out.
        if (listStarted && !flags.empty() && flags[0] == 'V')
            videoEncoders.insert(name);
        listStarted = listStarted || flags.starts_with("---");
    }
    // If the listing could not be read, the set would be empty and every offered compressor would
    // seem unknown; this stops with the true cause.
    ASSERT_TRUE(videoEncoders.count("mjpeg") == 1) << "ffmpeg -encoders was not read";

    const std::vector<AviCompressor>& offered = AviCompressors();
    // The loop uses one index for both lists, so their sizes have to agree first.
    ASSERT_EQ(run.out.size(), static_cast<qsizetype>(offered.size())) << run.out.join(u'\n').toStdString();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const QString line = run.out[static_cast<qsizetype>(i)];
        // The encoder name runs to the first space; what follows it, without the padding, is the
        // description.
        const std::string name = line.section(u' ', 0, 0).toStdString();
        names.push_back(name);
        EXPECT_EQ(name, offered[i].encoderName);
        EXPECT_EQ(
            line.mid(static_cast<qsizetype>(name.size())).trimmed().toStdString(), offered[i].description);
        EXPECT_EQ(videoEncoders.count(name), 1u) << name << " is not an encoder of this FFmpeg";
    }
    for (const char* always : { "rawvideo", "mjpeg", "mpeg4", "ffv1" })
        EXPECT_NE(std::find(names.begin(), names.end(), always), names.end()) << always;
    // Compares two yes-or-no answers, so it fails both when libx264 is offered but absent and when
    // it is present but not offered.
    EXPECT_EQ(
        std::find(names.begin(), names.end(), "libx264") != names.end(), videoEncoders.count("libx264") == 1)
        << "H.264 is offered exactly when FFmpeg has libx264";
}

// A damaged image_0004.jpg: status 1, the loader's error, and the three frames
// before it in a playable video.
TEST_F(CompileVideo, ADamagedPictureEndsWithStatusOneAndKeepsTheFramesBefore)
{
    WritePictures(folder, 1, 6, 32, 24);
    std::vector<uint8_t> damaged = ReadBytes(folder.File(NumberedName("image_", 4)));
    damaged.resize(damaged.size() / 2);
    WriteBytes(folder.File(NumberedName("image_", 4)), damaged);
    // The expected message comes from decoding the same damaged file here, so the test does not
    // depend on its wording.
    std::string loaderError;
    try {
        DecodeJpegFile(folder.File(NumberedName("image_", 4)));
    } catch (const std::exception& error) {
        loaderError = error.what();
    }
    // Had the halved file still decoded, there would be no error to compare with.
    ASSERT_FALSE(loaderError.empty());

    const Finished run = Run({ FolderArgument() });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), loaderError + "\n");
    // Neither the damaged picture's line nor the video's name is printed, although the video
    // exists.
    EXPECT_EQ(run.out, Progress(1, 3));
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, 3);
}

// SIGINT stops as "STOP" does: the frames added so far make the video, the
// exit status is 0 and the video's name comes last. The output pipe is not
// read until the signal has been sent, so the program, which writes a line a
// frame, cannot get to the end of the 5000 pictures before it.
TEST_F(CompileVideo, SigintStopsWithTheFramesAddedSoFar)
{
    const int pictures = 5000;
    // Only the first picture is encoded; copying it makes the other 4999 much faster.
    WriteJpegFile(folder.File(NumberedName("image_", 1)), ScenePicture(16, 16, 1), 90);
    for (int n = 2; n <= pictures; ++n)
        std::filesystem::copy_file(
            folder.File(NumberedName("image_", 1)), folder.File(NumberedName("image_", n)));

    Start({ FolderArgument(), "--codec=rawvideo" });
    // The first line shows that a frame has been added, so the signal cannot arrive before there
    // is anything to keep.
    ASSERT_TRUE(program.waitForReadyRead(60000)) << "the first frame's line";
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    const Finished run = Wait();

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    ASSERT_GE(run.out.size(), 2);
    EXPECT_EQ(run.out.back().toStdString(), folder.File("video.avi"));
    // The last line is the video's name, so the others are one for each frame.
    const int frames = static_cast<int>(run.out.size()) - 1;
    // Fewer frames than pictures proves that the signal cut the work short.
    EXPECT_LT(frames, pictures);
    EXPECT_EQ(run.out.mid(0, frames), Progress(1, frames));
    EXPECT_EQ(ProbeVideo(folder.File("video.avi")).decodedFrames, frames);
}
} // namespace
