// The tests' own cameras: a camera server counts as started only when its own
// process holds its port, never because another process (another test's
// server) listens there.

#include "CameraServers.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A listening socket of this process (not of its children) on a free port of
// 127.0.0.1.
class HeldPort {
public:
    HeldPort()
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port = ntohs(address.sin_port);
    }
    ~HeldPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int fd = -1;
    int port = 0;
};

TEST(CameraServers, AServerStartsOnlyOnAPortItHoldsItself)
{
    const HeldPort other;
    ASSERT_TRUE(Listening(other.port));
    ASSERT_TRUE(ServesPort(QCoreApplication::applicationPid(), other.port));
    struct Case {
        const char* name;
        std::function<void(CameraServer&)> start;
    };
    const Case cases[] = {
        { "ffmpeg", [](CameraServer& s) { s.StartFfmpegMjpeg(); } },
        { "http_camera.py", [](CameraServer& s) { s.StartHttp(QStringLiteral("multipart")); } },
        { "rtsp_camera.py", [](CameraServer& s) { s.StartRtsp(QStringLiteral("mjpeg")); } },
    };
    for (const Case& c : cases) {
        CameraServer taken;
        taken.setPort(other.port);
        EXPECT_THROW(c.start(taken), std::runtime_error)
            << c.name << ": started on a port another process holds";

        CameraServer own;
        c.start(own);
        EXPECT_TRUE(ServesPort(own.ProcessId(), own.Port())) << c.name;
        EXPECT_FALSE(ServesPort(QCoreApplication::applicationPid(), own.Port())) << c.name;
        EXPECT_FALSE(ServesPort(own.ProcessId(), other.port)) << c.name;
    }
}
} // namespace
