/*
 * Turns a folder's numbered JPEG files into one video through the recorder, reporting its steps
 * through Events. Toggle both starts and stops: while the first call sits in Compile's loop,
 * OnServeMessages can let a second call run nested inside it, which only sets stopped for the loop
 * to read before its next picture. The flag running stays set until the outer call returns, so the
 * two flags together give the state. AddPicture either copies the JPEG bytes or draws onto the
 * working bitmap, whose pixels carry over from one picture to the next.
 */
#include "video/VideoCompilation.h"

#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "video/AviRecorder.h"
#include "video/DrawAtOrigin.h"
#include "video/FileExists.h"

#include <utility>

namespace {
const char* const kRefusalCaption = "Compilation impossible";
const char* const kNoFolder = "Sélectionnez le dossier contenant les images numérotées!";
const char* const kNoFirstPicture = "La première image (indice 1) est manquante !";
const char* const kProgressPrefix = "Image n° ";
const char* const kVideoName = "video.avi";

VideoCompilation::Result ResultOf(VideoCompilation::Outcome outcome)
{
    VideoCompilation::Result result;
    result.outcome = outcome;
    return result;
}

// Clears a flag when the scope ends, however it ends.
class RunningScope {
public:
    explicit RunningScope(bool& flag)
        : flag(flag)
    {
        flag = true;
    }
    ~RunningScope() { flag = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& flag;
};
} // namespace

VideoCompilation::VideoCompilation(TAVIRecorder& recorder, VideoCompilationEvents events)
    : Events(std::move(events))
    , recorder(recorder)
{
}

VideoCompilation::State VideoCompilation::CurrentState() const
{
    if (!stopped)
        return State::Compiling;
    // The stopped flag alone cannot tell idle from a loop that has yet to notice the stop.
    return running ? State::Stopping : State::Idle;
}

VideoCompilation::Result VideoCompilation::Toggle(const std::string& folderText, uint8_t framesPerSecond)
{
    if (!stopped) {
        stopped = true;
        if (Events.OnButtonCaption)
            Events.OnButtonCaption(CreateCaption);
        return ResultOf(Outcome::StopAsked);
    }
    // A click served in the same message serving as a STOP click finds the
    // stopped compilation still ending: it must not start one inside it.
    if (running)
        return ResultOf(Outcome::Ignored);

    // Declared outside the try block, so running also covers the clean-up after an error.
    RunningScope scope(running);
    stopped = false;
    if (Events.OnButtonCaption)
        Events.OnButtonCaption(StopCaption);
    try {
        return Compile(folderText, framesPerSecond);
    } catch (...) {
        // Keep what was written as a playable file and leave the window idle;
        // the error itself goes on to be shown.
        if (recorder.Recording()) {
            try {
                recorder.CloseVideo(false);
            } catch (...) {
                // The first error is the one the user needs to see.
            }
        }
        working = Bitmap();
        lastCopied.clear();
        ReturnToIdle();
        throw;
    }
}

VideoCompilation::Result VideoCompilation::Compile(const std::string& folderText, uint8_t framesPerSecond)
{
    if (folderText.empty())
        return Refuse(kNoFolder);
    // The empty test must come first, since back() needs at least one character.
    const std::string folder = folderText.back() == '/' ? folderText : folderText + "/";
    const std::string firstPath = folder + NumberedName("image_", 1);
    if (!FileExists(firstPath))
        return Refuse(kNoFirstPicture);

    // Picture 1 is read here for the frame size and again by the loop as the first frame, so
    // OnPictureLoaded is called twice for it.
    const std::vector<uint8_t> firstBytes = ReadJpegFileBytes(firstPath);
    const Bitmap first = DecodeJpeg(firstBytes.data(), firstBytes.size(), firstPath);
    if (Events.OnPictureLoaded)
        Events.OnPictureLoaded({ 1, firstPath, &first, firstBytes });

    const std::string videoPath = folder + kVideoName;
    // The recorder gets its settings before OpenVideo; the first picture's size becomes the frame
    // size of the whole video.
    recorder.setFPS(framesPerSecond);
    recorder.setWidth(first.width);
    recorder.setHeight(first.height);
    recorder.setFilename(videoPath);
    recorder.setCompressor(acShowDialog);
    if (!recorder.OpenVideo()) {
        ReturnToIdle();
        Result result = ResultOf(Outcome::OverwriteDeclined);
        result.videoPath = videoPath;
        return result;
    }

    working = Bitmap(first.width, first.height);
    // An earlier compilation that ended on copied pictures leaves this true with lastCopied
    // emptied; without the reset, AddPicture would try to decode no bytes.
    workingBehind = false;
    for (int number = 1;; ++number) {
        const std::string path = folder + NumberedName("image_", number);
        // The first missing number ends the series: with pictures 1, 2 and 4 present, only 1 and 2
        // go in.
        if (stopped || !FileExists(path))
            break;
        AddPicture(number, path);
        if (Events.OnProgress)
            Events.OnProgress(kProgressPrefix + NumberedNameDigits(number));
        if (Events.OnServeMessages)
            Events.OnServeMessages();
    }

    // Closed before OnVideoFinished is called, since that event may open the file.
    recorder.CloseVideo(false);
    working = Bitmap();
    lastCopied.clear();

    Result result = ResultOf(Outcome::Finished);
    result.videoPath = videoPath;
    result.frames = recorder.FrameCount();
    result.stoppedByUser = stopped;
    // After a STOP click, the nested Toggle has already set the flag and the caption.
    if (!stopped)
        ReturnToIdle();
    // Here stopped and running are both true, so a Toggle called from this event is ignored.
    if (Events.OnVideoFinished)
        Events.OnVideoFinished(videoPath);
    return result;
}

void VideoCompilation::AddPicture(int number, const std::string& path)
{
    std::vector<uint8_t> bytes = ReadJpegFileBytes(path);
    if (copyJpeg && recorder.CanCopyJpeg(bytes.data(), bytes.size())) {
        if (Events.OnPictureLoaded)
            Events.OnPictureLoaded({ number, path, nullptr, bytes });
        recorder.AddJpegFrame(bytes.data(), bytes.size());
        // Keeps the bytes without copying them. Only the latest picture matters, because a copied
        // picture fills the whole frame.
        lastCopied.swap(bytes);
        workingBehind = true;
        return;
    }

    Bitmap picture = DecodeJpeg(bytes.data(), bytes.size(), path);
    if (Events.OnPictureLoaded)
        Events.OnPictureLoaded({ number, path, &picture, bytes });
    // If picture 1 was decoded, 2 and 3 copied, and 4 is smaller than the frame, picture 3 is
    // drawn first so that it shows around picture 4.
    if (workingBehind) {
        // The working bitmap still shows what came before the copied pictures.
        DrawAtOrigin(DecodeJpeg(lastCopied.data(), lastCopied.size()), working);
        workingBehind = false;
    }
    // Only the pixel buffers change hands, so size and format must match for the working bitmap's
    // fields to stay true.
    if (picture.width == working.width && picture.height == working.height
        && picture.format == PixelFormat::pf24bit) {
        // Covers the whole working bitmap: take its pixels instead of copying them.
        std::swap(working.pixels, picture.pixels);
    } else {
        DrawAtOrigin(picture, working);
    }
    recorder.AddVideoFrame(working);
}

VideoCompilation::Result VideoCompilation::Refuse(const std::string& text)
{
    if (Events.OnRefusal)
        Events.OnRefusal(text, kRefusalCaption);
    ReturnToIdle();
    Result result = ResultOf(Outcome::Refused);
    result.message = text;
    return result;
}

void VideoCompilation::ReturnToIdle()
{
    // Leaves running alone: RunningScope clears it when Toggle ends.
    stopped = true;
    if (Events.OnButtonCaption)
        Events.OnButtonCaption(CreateCaption);
}
