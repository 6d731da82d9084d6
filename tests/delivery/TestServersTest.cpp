// What the tests' servers and ports promise, since every test of a delivery counts on it
// while ctest runs other tests beside it: a server counts as started only when its own
// process listens at its port, never when something else answers there, and a ClosedPort
// refuses connections that no other test's server can come to answer.
#include "ClosedPort.h"
#include "ProftpdServer.h"
#include "PureFtpdServer.h"
#include "PyFtpServer.h"
#include "ScratchFolder.h"
#include "VsftpdServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
sockaddr_in Loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// The errno of a connection to 127.0.0.1:port, 0 when it was taken.
int ConnectError(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const int error
        = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Another test's FTP server on 127.0.0.1, on a port the system chose: it greets every
// connection with 220 until it goes.
class ForeignGreeter {
public:
    ForeignGreeter()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        port = ntohs(address.sin_port);
        greeting = std::thread([this] {
            pollfd entry { listener, POLLIN, 0 };
            while (!stopping) {
                if (::poll(&entry, 1, 50) <= 0)
                    continue;
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    continue;
                constexpr char Greeting[] = "220 Another test's server.\r\n";
                [[maybe_unused]] const ssize_t sent
                    = ::send(connection, Greeting, sizeof Greeting - 1, MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    ~ForeignGreeter()
    {
        stopping = true;
        greeting.join();
        ::close(listener);
    }
    ForeignGreeter(const ForeignGreeter&) = delete;
    ForeignGreeter& operator=(const ForeignGreeter&) = delete;

    int Port() const { return port; }

private:
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping = false;
    std::thread greeting;
};
} // namespace

// Each server asked for a port that another test's server holds cannot listen there: it
// is not started, whatever greets at that port.
TEST(TestServers, AServerIsStartedOnlyWhenItsOwnProcessListensAtItsPort)
{
    ASSERT_EQ(::geteuid(), 0u) << "vsftpd, ProFTPD and Pure-FTPd need root (CI runs as root)";
    const ForeignGreeter other;
    const struct {
        const char* what;
        std::function<void()> start;
    } servers[] = {
        { "pyftpdlib", [&] { PyFtpServer server({ .port = other.Port() }); } },
        { "vsftpd", [&] { VsftpdServer server({ .port = other.Port() }); } },
        { "ProFTPD", [&] { ProftpdServer server({ .port = other.Port() }); } },
        { "Pure-FTPd", [&] { PureFtpdServer server({ .port = other.Port() }); } },
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.what);
        EXPECT_THROW(server.start(), std::runtime_error);
    }
}

TEST(TestServers, AClosedPortRefusesAndNoOtherSocketCanTakeIt)
{
    const ClosedPort closed;
    EXPECT_EQ(ConnectError(closed.Port()), ECONNREFUSED);

    // Another test's server, whether it names the port or asks the system for one.
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in named = Loopback(closed.Port());
    const int bound = ::bind(plain, reinterpret_cast<const sockaddr*>(&named), sizeof named);
    const int bindError = errno;
    EXPECT_EQ(bound, -1) << "taken by another socket";
    EXPECT_EQ(bindError, EADDRINUSE);
    ::close(plain);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any = Loopback(0);
        socklen_t length = sizeof any;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length), 0);
        ::close(fd);
        ASSERT_NE(ntohs(any.sin_port), closed.Port()) << "given to another socket";
    }

    // The test's own server may serve there meanwhile, and the port refuses again after it.
    {
        const PyFtpServer server({ .port = closed.Port() });
        EXPECT_EQ(ConnectError(closed.Port()), 0);
    }
    EXPECT_EQ(ConnectError(closed.Port()), ECONNREFUSED);
}
