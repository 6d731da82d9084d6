#pragma once

#include <QString>

// The lines a capture run adds to its journal after the date line, as the
// program writes them (checked word for word by the run tests).
inline const QString acquired = QStringLiteral(" - Image acquise.");
inline const QString sentByFtp = QStringLiteral(" - Image transférée par ftp.");
inline const QString copiedToShare = QStringLiteral(" - Image transférée sur le réseau.");
inline const QString pairSentByFtp = QStringLiteral(" - Image périodique et vignette transférées par FTP.");
inline const QString pairCopiedToShare
    = QStringLiteral(" - Image périodique et vignette transférées sur le réseau.");
