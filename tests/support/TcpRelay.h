#pragma once

#include <optional>
#include <sys/types.h>

// How a TcpRelay passes bytes on. Every member has an initializer, so that a caller names
// only the ones it sets.
struct TcpRelayOptions {
    int delayMs = 0; // each direction's bytes are held this long: a round trip takes twice more
    // Set: the stalled connection stops passing the client's bytes on after this many (the
    // transfer hangs in the middle); the others pass everything.
    std::optional<long> stallAfterBytes = {};
    int stalledConnection = 1; // the stalled one: the first the relay takes, or a later one
};

// A relay from a free port on 127.0.0.1 to targetPort on 127.0.0.1, run by /usr/bin/python3
// from tests/testdata/delivery/tcp-relay.py: a distant server, or one that stops taking data.
// The constructor returns once the relay listens and throws std::runtime_error when it does
// not. The destructor stops it; so does the end of this process, however it ends.
class TcpRelay {
public:
    TcpRelay(int targetPort, const TcpRelayOptions& options = {});
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int Port() const { return port; }
    // Waits at most ms for the stalled connection to hold, the bytes before the stall
    // passed on to the target; answers whether it holds.
    bool WaitUntilHeld(int ms);

private:
    void Stop();

    pid_t pid = -1;
    int stdinOfRelay = -1; // the relay ends when this pipe closes
    int outputOfRelay = -1; // where it says that it holds
    int port = 0;
    bool held = false;
};
