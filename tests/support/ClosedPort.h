#pragma once

#include <string>

// A TCP port of this test's own at a loopback address on which nothing listens: a
// connection to it is refused ("Connection refused"), for as long as the object lives.
// The port stays bound by this object, never listening, so that the kernel gives it to
// no other socket of the machine, neither to a bind of port 0 (another test's server)
// nor to an outgoing connection, and a server that another test started cannot answer
// there. A server of the test's own that sets SO_REUSEADDR before its bind, as pyftpdlib
// does, may still listen on it meanwhile: once that server ends, the port refuses again.
class ClosedPort {
public:
    // Throws std::runtime_error when no port can be had at address ("127.0.0.1", "::1"),
    // or port when one is given (another socket of the machine holds it).
    explicit ClosedPort(const std::string& address = "127.0.0.1", int port = 0);
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int Port() const { return port; }

private:
    int fd = -1;
    int port = 0;
};
