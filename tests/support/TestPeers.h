#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

// The real peers of the run tests: a pyftpdlib FTP server and djpeg.

// A pyftpdlib server on a loopback address, by default on a free port,
// serving a temporary folder of its own to one user; stopped when it goes.
class FtpServerProcess {
public:
    explicit FtpServerProcess(const QString& host = QStringLiteral("127.0.0.1"), int port = 0);
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    // 0 when the server could not listen.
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

// A picture as djpeg decodes it: RGB rows, top to bottom.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Mean of the three channels of pixel (x, y); -1 outside the picture.
    int Grey(int x, int y) const;
};

// Decodes the JPEG file with djpeg; fails the current test when djpeg refuses it.
DecodedPicture DecodeWithDjpeg(const QString& path);
