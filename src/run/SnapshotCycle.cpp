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
const QString pictureSentByFtp = QStringLiteral(" - Image transférée par ftp.");
const QString pictureSentBySftp = QStringLiteral(" - Image transférée par sftp.");
const QString pictureCopied = QStringLiteral(" - Image transférée sur le réseau.");
const QString pairSentByFtp = QStringLiteral(" - Image périodique et vignette transférées par FTP.");
const QString pairSentBySftp = QStringLiteral(" - Image périodique et vignette transférées par SFTP.");
const QString pairCopied = QStringLiteral(" - Image périodique et vignette transférées sur le réseau.");
} // namespace

SnapshotCycle::SnapshotCycle(SnapshotServices services, RunValues& run, std::optional<Bitmap>& previousFrame)
    : services(std::move(services))
    , run(run)
    , previousFrame(previousFrame)
{
}

void SnapshotCycle::TimedSnapshot()
{
    deliveries = {};
    const Bitmap& frame = GrabFrame();
    stamped = frame;
    WriteStampedPicture(stamped);
    Publish(frame);
}

void SnapshotCycle::MotionSnapshot()
{
    deliveries = {};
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

    const PhotoSettings settings = services.photoSettings();
    if (settings.catchUp)
        PublishToEachDestination(thumbnailSource, settings);
    else
        PublishUntilAFailure(thumbnailSource, settings);
}

void SnapshotCycle::PublishUntilAFailure(const Bitmap& thumbnailSource, const PhotoSettings& settings)
{
    if (settings.publishByFtp) {
        const FtpWay way = services.sendByFtp({ pictureFile });
        services.appendJournal(way == FtpWay::Sftp ? pictureSentBySftp : pictureSentByFtp);
    }
    if (settings.copyToNetwork && services.copyToShare({ pictureFile }))
        services.appendJournal(pictureCopied);
    if (!settings.storeByFtp && !settings.storeToNetwork)
        return;
    const std::optional<std::int32_t> number = NextStoredNumber(run);
    if (!number)
        return;
    MakePair(thumbnailSource, settings, *number);
    const std::vector<std::string> pair = PairNames(*number);
    if (settings.storeByFtp) {
        const FtpWay way = services.sendByFtp(pair);
        services.appendJournal(way == FtpWay::Sftp ? pairSentBySftp : pairSentByFtp);
    }
    if (settings.storeToNetwork && services.copyToShare(pair))
        services.appendJournal(pairCopied);
}

void SnapshotCycle::PublishToEachDestination(const Bitmap& thumbnailSource, const PhotoSettings& settings)
{
    std::vector<std::string> errors;
    // Runs one delivery to a destination and says whether it worked; a failure
    // is kept for the tick's end and marks the destination as down for the
    // rest of the tick.
    const auto deliver = [&](PairDestination destination, const std::function<bool()>& send) {
        DeliveryOutcome& outcome = deliveries.Of(destination);
        try {
            if (send()) {
                if (outcome == DeliveryOutcome::NotTried)
                    outcome = DeliveryOutcome::Worked;
                return true;
            }
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
        outcome = DeliveryOutcome::Failed;
        return false;
    };
    // An empty folder setting is no destination: nothing to reach, nothing to wait for.
    const bool shareSet = !settings.networkFolder.isEmpty();

    if (settings.publishByFtp) {
        deliver(PairDestination::Ftp, [&] {
            const FtpWay way = services.sendByFtp({ pictureFile });
            services.appendJournal(way == FtpWay::Sftp ? pictureSentBySftp : pictureSentByFtp);
            return true;
        });
    }
    if (settings.copyToNetwork && shareSet) {
        deliver(PairDestination::Share, [&] {
            if (!services.copyToShare({ pictureFile }))
                return false;
            services.appendJournal(pictureCopied);
            return true;
        });
    }

    std::optional<std::int32_t> number;
    if (settings.storeByFtp || settings.storeToNetwork)
        number = NextStoredNumber(run);
    if (number) {
        std::vector<PairDestination> destinations;
        if (settings.storeByFtp)
            destinations.push_back(PairDestination::Ftp);
        if (settings.storeToNetwork && shareSet)
            destinations.push_back(PairDestination::Share);
        // Noted before the files are made: a kill from here on leaves the slot
        // waiting, to be sent as it then stands.
        try {
            if (services.pairMade && !destinations.empty())
                services.pairMade(*number, destinations);
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
        try {
            MakePair(thumbnailSource, settings, *number);
        } catch (const std::exception& error) {
            // Nothing new was made that could be sent.
            errors.emplace_back(error.what());
            number.reset();
        }
        if (number) {
            const std::vector<std::string> pair = PairNames(*number);
            const auto deliverPair = [&](PairDestination destination, const std::function<bool()>& send) {
                // A destination that failed in this tick is not tried again until
                // the next one: the pair waits for it.
                const bool delivered
                    = deliveries.Of(destination) != DeliveryOutcome::Failed && deliver(destination, send);
                try {
                    if (services.notePair)
                        services.notePair(destination, *number, delivered);
                } catch (const std::exception& error) {
                    errors.emplace_back(error.what());
                }
            };
            if (settings.storeByFtp) {
                deliverPair(PairDestination::Ftp, [&] {
                    const FtpWay way = services.sendByFtp(pair);
                    services.appendJournal(way == FtpWay::Sftp ? pairSentBySftp : pairSentByFtp);
                    return true;
                });
            }
            if (settings.storeToNetwork && shareSet) {
                deliverPair(PairDestination::Share, [&] {
                    if (!services.copyToShare(pair))
                        return false;
                    services.appendJournal(pairCopied);
                    return true;
                });
            }
        }
    }

    if (!errors.empty()) {
        std::string text = errors.front();
        for (std::size_t i = 1; i < errors.size(); ++i)
            text += '\n' + errors[i];
        throw Exception(text);
    }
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

std::vector<std::string> PairNames(std::int32_t number)
{
    return { NumberedName("image_", number), NumberedName("vimage_", number) };
}
