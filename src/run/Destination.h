#pragma once

#include "delivery/FtpTimeouts.h"
#include "run/Outbox.h"
#include "settings/SettingsViews.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

// How files reached a destination, as the journal names it.
enum class DeliveryWay { Ftp, Sftp, Network };

// One place the pictures are published to: the server of the FTP settings
// (ServerDestination.h) or the network folder (NetworkFolderDestination.h).
// The publisher (Publisher.h) asks each, at the moment of use, what the
// settings send it, and hands it the files to send; a new destination is one
// more class behind this interface, given to the publisher.
class Destination {
public:
    virtual ~Destination() = default;

    // Where the outbox keeps the numbered pairs this destination did not
    // receive; nothing for a destination that keeps none.
    virtual std::optional<PairDestination> OutboxKey() const = 0;
    // Whether the settings publish the picture (image.jpg) here.
    virtual bool TakesPicture(const PhotoSettings& settings) const = 0;
    // Whether the settings store the numbered pairs here.
    virtual bool TakesPairs(const PhotoSettings& settings) const = 0;
    // Whether the settings name a place at all (a network folder left empty
    // names none: nothing to reach, nothing to wait for).
    virtual bool Named(const PhotoSettings& settings) const = 0;

    // Sends the named files of the program's folder, in order, every wait
    // bounded by `limits`, or by the destination's own time-outs when null.
    // Answers how they went, or nothing when the destination could not be
    // reached and there is no error to tell (a network folder that cannot be
    // entered). Throws Exception with the text of what failed; files sent
    // before the failure stay sent.
    virtual std::optional<DeliveryWay> Send(const std::vector<std::string>& names, const FtpTimeouts* limits)
        = 0;

    // The tick's publishing is over: what lives for one tick is closed.
    virtual void EndTick() { }
    // The run stops: connections closed, what was learnt for the run forgotten.
    virtual void Stop() { }
    // The program ends: every connection closed.
    virtual void Close() { }
};

// " - Image transférée par ftp." and the like: the journal line of a picture
// published.
QString PictureSentLine(DeliveryWay way);
// " - Image périodique et vignette transférées par FTP." and the like: the
// journal line of a numbered pair stored.
QString PairSentLine(DeliveryWay way);
// "par ftp", "par sftp", "sur le réseau": the way a pair sent again went, for
// CaughtUpLine.
QString CaughtUpWayText(DeliveryWay way);
