#include "run/SnapshotCycle.h"

#include "delivery/CopyFileReplacing.h"
#include "imaging/BitmapFile.h"
#include "imaging/FileBytes.h"
#include "imaging/Jpeg.h"
#include "imaging/photo.h"
#include "platform/Exception.h"
#include "run/MotionGate.h"
#include "run/Stamp.h"
#include "run/ThumbnailSize.h"

#include <utility>

namespace {
const std::string grabbedFrameFile = "image.bmp";
const std::string pictureFile = "image.jpg";
constexpr int thumbnailQuality = 85;
} // namespace

SnapshotCycle::SnapshotCycle(SnapshotServices services, RunValues& run, std::optional<Bitmap>& previousFrame)
    : services(std::move(services))
    , run(run)
    , previousFrame(previousFrame)
{
}

void SnapshotCycle::TimedSnapshot()
{
    GrabFrame();
    {
        Bitmap picture = ReadBitmapFile(grabbedFrameFile);
        WriteStampedPicture(picture);
    }
    Publish([] { return ReadBitmapFile(grabbedFrameFile); });
}

void SnapshotCycle::MotionSnapshot()
{
    GrabFrame();
    Bitmap current = ReadBitmapFile(grabbedFrameFile);
    const MotionSettings motion = services.motionSettings();
    const int difference = MotionDifference(previousFrame, current, motion.sensitivity);
    services.showDifference(difference);
    if (MotionGatePasses(difference, motion.threshold)) {
        {
            Bitmap picture = current;
            WriteStampedPicture(picture);
        }
        Publish([&current] { return current; });
    }
    previousFrame = std::move(current);
}

void SnapshotCycle::ManualSnapshot()
{
    GrabFrame();
    Bitmap picture = ReadBitmapFile(grabbedFrameFile);
    WriteStampedPicture(picture);
}

void SnapshotCycle::GrabFrame()
{
    services.grabFrame();
}

void SnapshotCycle::WriteStampedPicture(Bitmap& picture)
{
    DrawStamp(picture, services.dateTimeText());
    WriteJpegFile(pictureFile, picture, services.photoSettings().quality);
}

void SnapshotCycle::Publish(const std::function<Bitmap()>& thumbnailSource)
{
    services.appendJournal(services.dateTimeText());
    services.appendJournal(QStringLiteral(" - Image acquise."));

    const PhotoSettings settings = services.photoSettings();
    if (settings.publishByFtp) {
        services.sendByFtp({ pictureFile });
        services.appendJournal(QStringLiteral(" - Image transférée par ftp."));
    }
    if (settings.copyToNetwork && services.copyToShare({ pictureFile }))
        services.appendJournal(QStringLiteral(" - Image transférée sur le réseau."));
    if (settings.storeByFtp || settings.storeToNetwork)
        StoreStep(thumbnailSource, settings);
}

void SnapshotCycle::StoreStep(const std::function<Bitmap()>& thumbnailSource, const PhotoSettings& settings)
{
    const std::optional<std::int32_t> number = NextStoredNumber(run);
    if (!number)
        return;
    const std::string numbered = NumberedName(u"image_", *number).toStdString();
    const std::string thumbnail = NumberedName(u"vimage_", *number).toStdString();

    // The pair is the archive that the deliveries publish and the video
    // compilation reads: each file is replaced whole or not at all, and a copy
    // that fails (a full disk) ends the tick with its error rather than let a
    // half picture be published under the numbered name.
    if (const int error = CopyFileReplacing(pictureFile, std::string(), numbered))
        throw Exception(CopyFailedText(pictureFile, numbered, error));

    Bitmap source = thumbnailSource();
    const ThumbnailSize size = ThumbnailSizeFor(source.width, source.height, settings.thumbnailWidthText);
    ResampleBitmap(source, size.width, size.height);
    const std::vector<uint8_t> thumbnailBytes = EncodeJpeg(source, thumbnailQuality);
    ReplaceFileBytes(thumbnail, thumbnailBytes.data(), thumbnailBytes.size());

    if (settings.storeByFtp) {
        services.sendByFtp({ numbered, thumbnail });
        services.appendJournal(QStringLiteral(" - Image périodique et vignette transférées par FTP."));
    }
    if (settings.storeToNetwork && services.copyToShare({ numbered, thumbnail }))
        services.appendJournal(QStringLiteral(" - Image périodique et vignette transférées sur le réseau."));
}
