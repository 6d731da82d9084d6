#pragma once

#include "imaging/Bitmap.h"
#include "run/DateTimeText.h"
#include "run/Publisher.h"
#include "run/RunValues.h"
#include "settings/SettingsViews.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The positions of the motion window's track bars, read at every check.
struct MotionSettings {
    int threshold = 50; // Tseuil, 0 to 100: a percentage of the frame's pixels
    int sensitivity = 64; // Tsensibilite, 0 to 255
};

// Everything a tick reaches outside itself but its publisher. The run core
// binds the camera, its host's settings and journal; tests bind fixtures. Each
// is asked at the moment of use, so an edit of a setting is in force at the
// next step.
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
    // Appends one line at the end of the journal.
    std::function<void(const QString&)> appendJournal;
    // The date and time text of the clock's current reading.
    std::function<QString()> dateTimeText = [] { return DateTimeTextNow(); };
};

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
// The cycle makes the files and hands them to its publisher (Publisher.h),
// which sends them where the settings say. An error ends the tick at the step
// that raised it: what was written, sent, counted or journaled before it stays
// so, and the error goes to the caller; how a failed delivery ends the tick is
// the publisher's to say (with the outbox on, at the tick's end, all together).
// A grab without a frame is such an error, the one of a missing image.bmp: an
// image.bmp left from an earlier grab is removed rather than published again
// as the camera's picture.
// A cycle may live for one tick or for the whole program; kept, it reuses its
// frame buffers.
class SnapshotCycle {
public:
    SnapshotCycle(SnapshotServices services, Publisher& publisher, RunValues& run,
        std::optional<Bitmap>& previousFrame);

    // A tick of a timed run: grab, stamp and write image.jpg, publish.
    void TimedSnapshot();

    // A tick of a motion run: grab, compare with the previous frame, and stamp,
    // write and publish only when the difference reaches the threshold. The frame
    // then becomes the previous frame, whatever the answer.
    void MotionSnapshot();

    // The eye button: grab, stamp and write image.jpg; nothing journaled,
    // published or counted.
    void ManualSnapshot();

private:
    // The camera's frame (in `grabbed`), also written to image.bmp; throws
    // when there is none.
    Bitmap& GrabFrame();
    void WriteStampedPicture(Bitmap& picture);
    void Publish(const Bitmap& thumbnailSource);
    // The numbered pair N made and handed to the publisher.
    void StorePair(const Bitmap& thumbnailSource, std::int32_t number);
    // The numbered pair N made in the program's folder.
    void MakePair(const Bitmap& thumbnailSource, const PhotoSettings& settings, std::int32_t number);

    SnapshotServices services;
    Publisher& publisher;
    RunValues& run;
    std::optional<Bitmap>& previousFrame;
    // Kept from tick to tick, so that a tick of a long-lived cycle allocates
    // no frame: the frame grabbed (which then trades places with the previous
    // frame) and the copy that takes the stamp.
    Bitmap grabbed;
    Bitmap stamped;
};
