#include "TestPeers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FtpServerProcess::FtpServerProcess(const QString& host, int requestedPort)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setWorkingDirectory(root.path()); // the server changes folders relative to its own
    process.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TORVELLE_TESTDATA "/app/ftp_server.py"), root.path(), User(), Password(), host,
            QString::number(requestedPort) });
    if (!process.waitForStarted(5000) || !process.waitForReadyRead(10000)) {
        ADD_FAILURE() << "the pyftpdlib server did not start";
        return;
    }
    port = process.readLine().trimmed().toInt();
    if (port <= 0)
        ADD_FAILURE() << "the pyftpdlib server gave no port";
}

FtpServerProcess::~FtpServerProcess()
{
    process.kill();
    process.waitForFinished(5000);
}

QString FtpServerProcess::Root() const
{
    return root.path() + QLatin1Char('/');
}

int UnusedLoopbackPort()
{
    // Bind a port, then let it go: nothing listens on it afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int DecodedPicture::Grey(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height || rgb.size() != std::size_t(width) * height * 3)
        return -1;
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return (rgb[at] + rgb[at + 1] + rgb[at + 2]) / 3;
}

DecodedPicture DecodeWithDjpeg(const QString& path)
{
    DecodedPicture picture;
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), { QStringLiteral("-pnm"), path });
    if (!djpeg.waitForFinished(10000) || djpeg.exitCode() != 0) {
        ADD_FAILURE() << "djpeg refused " << path.toStdString() << ": "
                      << djpeg.readAllStandardError().toStdString();
        return picture;
    }
    const QByteArray out = djpeg.readAllStandardOutput();
    // "P6\n<width> <height>\n255\n" then the pixels.
    int fieldsRead = 0;
    int fields[3] = {};
    qsizetype at = 2;
    while (fieldsRead < 3 && at < out.size()) {
        while (at < out.size() && std::isspace(static_cast<unsigned char>(out[at])))
            ++at;
        int value = 0;
        while (at < out.size() && std::isdigit(static_cast<unsigned char>(out[at])))
            value = value * 10 + (out[at++] - '0');
        fields[fieldsRead++] = value;
    }
    ++at; // the one blank after the maximum value
    if (!out.startsWith("P6") || fieldsRead != 3) {
        ADD_FAILURE() << "djpeg gave no colour picture for " << path.toStdString();
        return picture;
    }
    picture.width = fields[0];
    picture.height = fields[1];
    picture.rgb.assign(out.begin() + at, out.end());
    if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
        ADD_FAILURE() << "djpeg gave a short picture for " << path.toStdString();
    return picture;
}
