#include "run/SnapshotCycle.h"

#include "imaging/BitmapFile.h"
#include "imaging/FileBytes.h"
#include "imaging/Jpeg.h"
#include "imaging/NumberedName.h"
#include "imaging/photo.h"
#include "platform/Exception.h"
#include "platform/ReplaceFile.h"
#include "run/MotionGate.h"
#include "run/Stamp.h"
#include "run/ThumbnailSize.h"
#include "run/WorkingFiles.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {
const std::string pictureFile = "image.jpg";
constexpr int thumbnailQuality = 85;
} // namespace

SnapshotCycle::SnapshotCycle(
    SnapshotServices services, Publisher& publisher, RunValues& run, std::optional<Bitmap>& previousFrame)
    : services(std::move(services))
    , publisher(publisher)
    , run(run)
    , previousFrame(previousFrame)
{
}

void SnapshotCycle::TimedSnapshot()
{
    publisher.BeginTick();
    const Bitmap& frame = GrabFrame();
    stamped = frame;
    WriteStampedPicture(stamped);
    Publish(frame);
}

void SnapshotCycle::MotionSnapshot()
{
    publisher.BeginTick();
    Bitmap& current = GrabFrame();
    const MotionSettings motion = services.motionSettings();
    const int difference = MotionDifference(previousFrame, current, motion.sensitivity);
    services.showDifference(difference);
    if (MotionGatePasses(difference, motion.threshold)) {
        stamped = current;
        WriteStampedPicture(stamped);
        Publish(current);
    }
    // The frame becomes the previous frame, whose bitmap takes the next grab.
    if (previousFrame)
        std::swap(*previousFrame, current);
    else
        previousFrame = std::move(current);
}

void SnapshotCycle::ManualSnapshot()
{
    WriteStampedPicture(GrabFrame());
}

Bitmap& SnapshotCycle::GrabFrame()
{
    if (services.grabFrame(grabbed))
        return grabbed;
    // No frame from the camera: the tick ends as it does when the camera
    // never delivered one, and an image.bmp of an earlier grab goes, so that
    // nobody takes it for the camera's picture.
    std::error_code ignored;
    std::filesystem::remove(GrabbedFrameFile, ignored);
    throw Exception(FileErrorText("Cannot open file", GrabbedFrameFile, ENOENT));
}

void SnapshotCycle::WriteStampedPicture(Bitmap& picture)
{
    DrawStamp(picture, services.dateTimeText());
    WriteJpegFile(pictureFile, picture, services.photoSettings().quality);
}

void SnapshotCycle::Publish(const Bitmap& thumbnailSource)
{
    services.appendJournal(services.dateTimeText());
    services.appendJournal(QStringLiteral(" - Image acquise."));

    publisher.PublishPicture();
    if (publisher.StoresPairs()) {
        if (const std::optional<std::int32_t> number = NextStoredNumber(run))
            StorePair(thumbnailSource, *number);
    }
    publisher.Finish();
}

void SnapshotCycle::StorePair(const Bitmap& thumbnailSource, std::int32_t number)
{
    publisher.PairComing(number);
    try {
        MakePair(thumbnailSource, services.photoSettings(), number);
    } catch (const std::exception& error) {
        // Nothing new was made that could be sent.
        publisher.PairNotMade(error);
        return;
    }
    publisher.PublishPair(number);
}

void SnapshotCycle::MakePair(
    const Bitmap& thumbnailSource, const PhotoSettings& settings, std::int32_t number)
{
    const std::vector<std::string> pair = PairNames(number);
    const std::string& numbered = pair[0];
    const std::string& thumbnail = pair[1];

    // The pair is the archive that the deliveries publish and the video
    // compilation reads: each file is replaced whole or not at all, and a copy
    // that fails (a full disk) ends the tick with its error rather than let a
    // half picture be published under the numbered name.
    if (const int error = CopyFileReplacing(pictureFile, numbered))
        throw Exception(CopyFailedText(pictureFile, numbered, error));

    Bitmap source = thumbnailSource;
    const ThumbnailSize size = ThumbnailSizeFor(source.width, source.height, settings.thumbnailWidthText);
    ResampleBitmap(source, size.width, size.height);
    const std::vector<uint8_t> thumbnailBytes = EncodeJpeg(source, thumbnailQuality);
    ReplaceFileBytes(thumbnail, thumbnailBytes.data(), thumbnailBytes.size());
}
