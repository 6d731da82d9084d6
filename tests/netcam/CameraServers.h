#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The network cameras the tests start on loopback, each a process of its own:
// GStreamer's RTSP server (rtsp_camera.py), ffmpeg as a multipart Motion JPEG
// camera over HTTP, and Python's HTTP server answering single pictures, a
// multipart stream or nothing at all (http_camera.py). Killed when the object
// goes.
class CameraServer {
public:
    CameraServer() = default;
    ~CameraServer();
    CameraServer(const CameraServer&) = delete;
    CameraServer& operator=(const CameraServer&) = delete;

    // GStreamer's RTSP server at rtsp://127.0.0.1:PORT/cam (codec "h264" or
    // "mjpeg"); a login when user is not empty ("digest" in method for digest).
    void StartRtsp(const QString& codec, const QString& size = QStringLiteral("320x240"), int fps = 15,
        const QString& user = {}, const QString& password = {}, const QString& method = {});
    // ffmpeg serving testsrc as multipart Motion JPEG at
    // http://127.0.0.1:PORT/x, to one client (-listen 1).
    void StartFfmpegMjpeg(const QString& size = QStringLiteral("320x240"), int fps = 15);
    // http_camera.py in a mode, with its other arguments.
    void StartHttp(const QString& mode, const QStringList& options = {});

    // Kills the server (SIGKILL) and waits for its end; the port stays.
    void Kill();
    // Starts the same server again on the same port.
    void Restart();

    // The port the next Start listens on (by default a free one), for a test
    // of a port already taken.
    void setPort(int chosen) { nextPort = chosen; }
    int Port() const { return port; }
    // The server's process (0 when none runs).
    qint64 ProcessId() const { return process.processId(); }
    // The camera's address (without a login).
    QString Address() const;

private:
    int ChosenPort();
    void Launch();

    QProcess process;
    QString program;
    QStringList arguments;
    QString path;
    int port = 0;
    int nextPort = 0;
    // Whether it prints "ready" once it listens (the Python servers; not ffmpeg).
    bool printsReady = true;
};

// A port of 127.0.0.1 on which nothing listens now.
int FreeCameraPort();
// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp, so
// that a server serving one client only is not used up by the question).
bool Listening(int port);
// Whether the process holds a socket of 127.0.0.1:port that listens or serves
// a client there (/proc/net/tcp's inodes among its /proc/PID/fd).
bool ServesPort(qint64 pid, int port);
// Whether the process holds a connection accepted on 127.0.0.1:port.
bool ServesAClient(qint64 pid, int port);
