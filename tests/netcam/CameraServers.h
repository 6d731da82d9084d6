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

    int Port() const { return port; }
    // The camera's address (without a login).
    QString Address() const;

private:
    void Launch();

    QProcess process;
    QString program;
    QStringList arguments;
    QString path;
    int port = 0;
    // Ready when it prints "ready" (the Python servers) or listens (ffmpeg).
    bool printsReady = true;
};

// A port of 127.0.0.1 on which nothing listens now.
int FreeCameraPort();
// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp, so
// that a server serving one client only is not used up by the question).
bool Listening(int port);
