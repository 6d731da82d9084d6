#pragma once

#include "PnmFile.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The real peers of the run tests: a pyftpdlib FTP server and djpeg.

// A pyftpdlib server on a loopback address, by default on a free port,
// serving a temporary folder of its own to one user; stopped when it goes.
class FtpServerProcess {
public:
    // Whether the server takes active mode, or refuses PORT ("500 Illegal PORT
    // command.") as it does when the client is behind a router.
    enum class ActiveMode { Accepted, Refused };

    explicit FtpServerProcess(const QString& host = QStringLiteral("127.0.0.1"), int port = 0,
        ActiveMode activeMode = ActiveMode::Accepted);
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    // 0 when the server could not listen.
    int Port() const { return port; }
    // The folder served as "/", ending with "/".
    QString Root() const;
    static QString User() { return QStringLiteral("camera"); }
    static QString Password() { return QStringLiteral("s3cret"); }

private:
    QTemporaryDir root;
    QProcess process;
    int port = 0;
};

// A free loopback port on which nothing listens (for a server that is down).
int UnusedLoopbackPort();

// Decodes the JPEG file with djpeg into a colour picture; fails the current
// test (and answers an empty picture) when djpeg refuses it or gives another.
PnmPicture DecodeWithDjpeg(const QString& path);
