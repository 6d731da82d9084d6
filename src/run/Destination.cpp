#include "run/Destination.h"

QString PictureSentLine(DeliveryWay way)
{
    switch (way) {
    case DeliveryWay::Ftp:
        return QStringLiteral(" - Image transférée par ftp.");
    case DeliveryWay::Sftp:
        return QStringLiteral(" - Image transférée par sftp.");
    case DeliveryWay::Network:
        break;
    }
    return QStringLiteral(" - Image transférée sur le réseau.");
}

QString PairSentLine(DeliveryWay way)
{
    switch (way) {
    case DeliveryWay::Ftp:
        return QStringLiteral(" - Image périodique et vignette transférées par FTP.");
    case DeliveryWay::Sftp:
        return QStringLiteral(" - Image périodique et vignette transférées par SFTP.");
    case DeliveryWay::Network:
        break;
    }
    return QStringLiteral(" - Image périodique et vignette transférées sur le réseau.");
}

QString CaughtUpWayText(DeliveryWay way)
{
    switch (way) {
    case DeliveryWay::Ftp:
        return QStringLiteral("par ftp");
    case DeliveryWay::Sftp:
        return QStringLiteral("par sftp");
    case DeliveryWay::Network:
        break;
    }
    return QStringLiteral("sur le réseau");
}
