#pragma once

#include "imaging/Bitmap.h"
#include "run/DateTimeText.h"
#include "run/Outbox.h"
#include "run/RunValues.h"
#include "settings/SettingsViews.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a delivery to the FTP settings' server went: by FTP (plain or FTPS) or
// by SFTP, which the journal says.
enum class FtpWay { Ftp, Sftp };

// How a destination fared in one tick: not tried, took everything it was
// sent, or failed (a file not stored, or the network folder not reached).
enum class DeliveryOutcome { NotTried, Worked, Failed };

// What the last tick's deliveries did, per destination.
struct TickDeliveries {
    DeliveryOutcome ftp = DeliveryOutcome::NotTried;
    DeliveryOutcome share = DeliveryOutcome::NotTried;
    DeliveryOutcome& Of(PairDestination destination)
    {
        return destination == PairDestination::Ftp ? ftp : share;
    }
};

// The positions of the motion window's track bars, read at every check.
struct MotionSettings {
    int threshold = 50; // Tseuil, 0 to 100: a percentage of the frame's pixels
    int sensitivity = 64; // Tsensibilite, 0 to 255
};

// Everything a tick reaches outside itself. The main window binds the camera,
// the dialogs' fields, the deliveries and the journal; tests bind fixtures and
// real peers. Each is asked at the moment of use, so an edit of a setting is in
// force at the next step.
struct SnapshotServices {
    // Writes the camera's current frame to image.bmp in the current folder and
    // puts the same pixels into `frame` (pf24bit, as the file reads back);
    // answers false, writing nothing, when the camera gave no frame (none
    // connected, the webcam lost).
    std::function<bool(Bitmap& frame)> grabFrame;
    std::function<PhotoSettings()> photoSettings;
    std::function<MotionSettings()> motionSettings;
    // Shows the difference value of a motion check (the motion window's bar).
    std::function<void(int)> showDifference;
    // Uploads the named files of the program's folder, in order, in one
    // connection to the server of the FTP settings, by FTP or SFTP as they say,
    // and answers which; throws Exception when a file could not be stored.
    std::function<FtpWay(const std::vector<std::string>&)> sendByFtp;
    // Copies the named files of the program's folder into the network folder;
    // answers whether it reached that folder.
    std::function<bool(const std::vector<std::string>&)> copyToShare;
    // Appends one line at the end of the journal.
    std::function<void(const QString&)> appendJournal;
    // With the outbox on (PhotoSettings::catchUp): told of each numbered pair
    // made, with the destinations it is for, before any is tried (so that a
    // kill in the middle of the deliveries loses none), then of each that a
    // destination received (delivered) or did not; may throw when the outbox
    // cannot be written. Unset: nobody keeps an outbox.
    std::function<void(std::int32_t number, const std::vector<PairDestination>& destinations)> pairMade;
    std::function<void(PairDestination, std::int32_t number, bool delivered)> notePair;
    // The date and time text of the clock's current reading.
    std::function<QString()> dateTimeText = [] { return DateTimeTextNow(); };
};

// The names of the numbered pair N: image_N.jpg, then vimage_N.jpg.
std::vector<std::string> PairNames(std::int32_t number);

// What one tick of a capture run does, and the manual snapshot. The working
// files are named without a folder, so they live in the current directory
// (the program's folder):
//   image.bmp     the last grabbed frame;
//   image.jpg     the last picture, with the date and time printed in it;
//   image_N.jpg   a numbered copy of image.jpg (N: see NumberedName);
//   vimage_N.jpg  its thumbnail, made from the frame without the stamp, quality 85.
// The grabbed frame is written to image.bmp for whoever reads it, but the tick
// works on the frame as the grab handed it over, the same pixels, without
// reading the file back.
// An error ends the tick at the step that raised it: what was written, sent,
// counted or journaled before it stays so, and the error goes to the caller.
// With the outbox on (PhotoSettings::catchUp) a destination's failure ends
// only what goes to that destination: the numbered pair is still made and
// sent to the destinations that work, the destination that failed is not
// tried again in the same tick, and the pair is noted as waiting for it; the
// tick's errors then go to the caller together, one per line, at its end.
// A grab without a frame is such an error, the one of a missing image.bmp: an
// image.bmp left from an earlier grab is removed rather than published again
// as the camera's picture.
// A cycle may live for one tick or for the whole program; kept, it reuses its
// frame buffers.
class SnapshotCycle {
public:
    SnapshotCycle(SnapshotServices services, RunValues& run, std::optional<Bitmap>& previousFrame);

    // A tick of a timed run: grab, stamp and write image.jpg, publish.
    void TimedSnapshot();

    // A tick of a motion run: grab, compare with the previous frame, and stamp,
    // write and publish only when the difference reaches the threshold. The frame
    // then becomes the previous frame, whatever the answer.
    void MotionSnapshot();

    // The eye button: grab, stamp and write image.jpg; nothing journaled,
    // published or counted.
    void ManualSnapshot();

    // What the deliveries of the last timed or motion tick did.
    const TickDeliveries& LastDeliveries() const { return deliveries; }

private:
    // The camera's frame (in `grabbed`), also written to image.bmp; throws
    // when there is none.
    Bitmap& GrabFrame();
    void WriteStampedPicture(Bitmap& picture);
    void Publish(const Bitmap& thumbnailSource);
    // The numbered pair N made in the program's folder.
    void MakePair(const Bitmap& thumbnailSource, const PhotoSettings& settings, std::int32_t number);
    // Every delivery in turn, the first failure ending the tick.
    void PublishUntilAFailure(const Bitmap& thumbnailSource, const PhotoSettings& settings);
    // Every destination on its own, the pair noted as waiting where it failed.
    void PublishToEachDestination(const Bitmap& thumbnailSource, const PhotoSettings& settings);

    SnapshotServices services;
    RunValues& run;
    std::optional<Bitmap>& previousFrame;
    // Kept from tick to tick, so that a tick of a long-lived cycle allocates
    // no frame: the frame grabbed (which then trades places with the previous
    // frame) and the copy that takes the stamp.
    Bitmap grabbed;
    Bitmap stamped;
    TickDeliveries deliveries;
};
