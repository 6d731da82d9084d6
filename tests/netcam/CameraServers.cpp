#include "CameraServers.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
QString ScriptPath(const char* name)
{
    return QStringLiteral(TORVELLE_NETCAM_TESTS "/") + QString::fromLatin1(name);
}
} // namespace

int FreeCameraPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace {
// The inodes of the sockets of 127.0.0.1:port in one of the states
// (/proc/net/tcp's "sl local_address rem_address st tx:rx tr:when retrnsmt uid
// timeout inode": 0100007F:PORT, 0A LISTEN, 01 ESTABLISHED).
QList<QByteArray> SocketInodes(int port, std::initializer_list<const char*> states)
{
    QList<QByteArray> inodes;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() <= 9 || QString::fromLatin1(fields[1]) != local)
            continue;
        for (const char* state : states) {
            if (fields[3] == state)
                inodes << fields[9];
        }
    }
    return inodes;
}

// Whether the process holds one of the sockets (its /proc/PID/fd links read
// "socket:[INODE]").
bool HoldsSocket(qint64 pid, const QList<QByteArray>& inodes)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = (folder + QLatin1Char('/') + fd).toLocal8Bit();
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        for (const QByteArray& inode : inodes) {
            if (length > 0 && QByteArray(target, length) == "socket:[" + inode + "]")
                return true;
        }
    }
    return false;
}
} // namespace

bool Listening(int port)
{
    return !SocketInodes(port, { "0A" }).isEmpty();
}

bool ServesPort(qint64 pid, int port)
{
    return pid > 0 && HoldsSocket(pid, SocketInodes(port, { "0A", "01" }));
}

bool ServesAClient(qint64 pid, int port)
{
    return pid > 0 && HoldsSocket(pid, SocketInodes(port, { "01" }));
}

CameraServer::~CameraServer()
{
    Kill();
}

void CameraServer::StartRtsp(const QString& codec, const QString& size, int fps, const QString& user,
    const QString& password, const QString& method)
{
    port = ChosenPort();
    path = QStringLiteral("/cam");
    program = QStringLiteral("/usr/bin/python3");
    arguments = QStringList { ScriptPath("rtsp_camera.py"), QString::number(port), codec, size,
        QString::number(fps) };
    if (!user.isEmpty())
        arguments << user << password << method;
    printsReady = true;
    Launch();
}

void CameraServer::StartFfmpegMjpeg(const QString& size, int fps)
{
    port = ChosenPort();
    path = QStringLiteral("/x");
    program = QStringLiteral("/usr/bin/ffmpeg");
    arguments = QStringList { QStringLiteral("-loglevel"), QStringLiteral("quiet"), QStringLiteral("-re"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(fps), QStringLiteral("-q:v"),
        QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("mpjpeg"), QStringLiteral("-listen"),
        QStringLiteral("1"), QStringLiteral("http://127.0.0.1:%1/x").arg(port) };
    printsReady = false;
    Launch();
}

void CameraServer::StartHttp(const QString& mode, const QStringList& options)
{
    port = ChosenPort();
    path = mode == QStringLiteral("snapshot") ? QStringLiteral("/snapshot.jpg") : QStringLiteral("/video");
    program = QStringLiteral("/usr/bin/python3");
    arguments = QStringList { ScriptPath("http_camera.py"), QString::number(port), mode } + options;
    printsReady = true;
    Launch();
}

int CameraServer::ChosenPort()
{
    const int chosen = nextPort != 0 ? nextPort : FreeCameraPort();
    nextPort = 0;
    return chosen;
}

void CameraServer::Launch()
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ready when it says so, or for ffmpeg, which says nothing, at once; and
    // started only when the server itself listens on the port, or serves the
    // program under test there: a socket of another process on that port (a
    // server of another test) is not this camera.
    bool ready = !printsReady;
    while (std::chrono::steady_clock::now() < until) {
        // A server of one client (ffmpeg -listen 1) stops listening once the
        // program under test, trying again, has connected: serving it counts.
        if (!ready && process.waitForReadyRead(100) && process.readAll().contains("ready"))
            ready = true;
        if (ready && ServesPort(process.processId(), port))
            return;
        if (process.state() == QProcess::NotRunning)
            break;
        // Waiting on the process itself sees it end (its state is updated only so).
        if (ready)
            process.waitForFinished(50);
    }
    // Not left running: a next attempt starts it anew.
    Kill();
    throw std::runtime_error(
        "camera server did not start: " + (program + ' ' + arguments.join(' ')).toStdString());
}

void CameraServer::Kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

void CameraServer::Restart()
{
    Kill();
    // The port may linger a moment in the kernel after a kill.
    for (int attempt = 0;; ++attempt) {
        try {
            Launch();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 5)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

QString CameraServer::Address() const
{
    const QString scheme = arguments.value(0).endsWith(QStringLiteral("rtsp_camera.py"))
        ? QStringLiteral("rtsp")
        : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path);
}
