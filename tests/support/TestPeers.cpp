#include "TestPeers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FtpServerProcess::FtpServerProcess(const QString& host, int requestedPort, ActiveMode activeMode)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setWorkingDirectory(root.path()); // the server changes folders relative to its own
    QStringList arguments { QStringLiteral(TORVELLE_TESTDATA "/app/ftp_server.py"), root.path(), User(),
        Password(), host, QString::number(requestedPort) };
    if (activeMode == ActiveMode::Refused)
        arguments << QStringLiteral("--refuse-port");
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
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

PnmPicture DecodeWithDjpeg(const QString& path)
{
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), { QStringLiteral("-pnm"), path });
    if (!djpeg.waitForFinished(10000) || djpeg.exitCode() != 0) {
        ADD_FAILURE() << "djpeg refused " << path.toStdString() << ": "
                      << djpeg.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray output = djpeg.readAllStandardOutput();
    PnmPicture picture
        = ParsePnm(std::string_view(output.constData(), static_cast<std::size_t>(output.size())),
            "djpeg's output for " + path.toStdString());
    // The program writes colour pictures only; a grey one is a fault.
    if (picture.channels == 1) {
        ADD_FAILURE() << "djpeg gave no colour picture for " << path.toStdString();
        return {};
    }
    return picture;
}
