/*
 * Looks up French journal wording by delivery way in one constant table, through a single accessor
 * that the three public functions share.
 */
#include "run/Destination.h"

namespace {
// The journal's words for each way, in DeliveryWay's order.
struct WayTexts {
    const char* picture;
    const char* pair;
    const char* caughtUp;
};
constexpr WayTexts wayTexts[] = {
    { " - Image transférée par ftp.", " - Image périodique et vignette transférées par FTP.", "par ftp" },
    { " - Image transférée par sftp.", " - Image périodique et vignette transférées par SFTP.", "par sftp" },
    { " - Image transférée sur le réseau.", " - Image périodique et vignette transférées sur le réseau.",
        "sur le réseau" },
};

const WayTexts& TextsOf(DeliveryWay way)
{
    // The enum value is the row number, unchecked: Sftp is 1 and takes the second row, so a new
    // way needs its row at the same position.
    return wayTexts[static_cast<std::size_t>(way)];
}
} // namespace

QString PictureSentLine(DeliveryWay way)
{
    return QString::fromUtf8(TextsOf(way).picture);
}

QString PairSentLine(DeliveryWay way)
{
    return QString::fromUtf8(TextsOf(way).pair);
}

QString CaughtUpWayText(DeliveryWay way)
{
    return QString::fromUtf8(TextsOf(way).caughtUp);
}
