#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class TlsConnection;
class TlsContext;
class TlsSessionPool;

// One TCP connection of the FTP client, the control connection or a data connection,
// in the clear or under TLS. The socket is non-blocking; every operation that waits for
// the server ends at the deadline it is given.
class FtpStream {
public:
    using Clock = std::chrono::steady_clock;
    enum class Status { Ok, Timeout, Closed, Failed };
    // The most one sendfile call is asked to move: the socket takes what its buffer holds.
    static constexpr std::size_t SendFileChunkBytes = 1 << 30;

    FtpStream();
    explicit FtpStream(UniqueFd socket);
    ~FtpStream();
    FtpStream(FtpStream&& other) noexcept;
    FtpStream& operator=(FtpStream&& other) noexcept;

    bool valid() const { return socketFd.valid(); }
    int fd() const { return socketFd.get(); }
    // The TLS session once StartTls succeeded, else null.
    TlsConnection* Tls() const { return tls.get(); }

    // Runs the client's side of a TLS handshake until it ends or the deadline passes.
    // serverName and sessions as TlsConnection takes them.
    Status StartTls(const TlsContext& context, const std::string& serverName, TlsSessionPool& sessions,
        Clock::time_point deadline);

    // Sends all size bytes; fails with ETIMEDOUT when the server takes no byte for stallMs.
    Status SendAll(const char* data, std::size_t size, int stallMs);
    // Sends the file from its start to its end through a connection in the clear, with
    // sendfile(2); fails with ETIMEDOUT when the server takes no byte for stallMs. When
    // the file or the system cannot be sent that way, answers Failed with unsupported
    // set and nothing sent: the caller reads and sends it itself.
    Status SendFile(int file, int stallMs, bool& unsupported);
    // Waits until at least one byte came or the deadline passed, and appends what came.
    Status ReceiveSome(std::string& into, Clock::time_point deadline);

    // Ends a TLS connection the way that tells the server the data is complete: our
    // close_notify, the end of our side, then the server's end awaited until the
    // deadline (what it sends meanwhile is read and dropped). Ok once our close_notify
    // went. The socket stays open for Close.
    Status EndTls(Clock::time_point deadline);

    // Ends the connection at once: close_notify under TLS (as far as the socket takes it
    // without waiting), bytes the server sent and nobody read dropped (so that the close
    // is a clean one, not a reset), the socket closed. Does nothing when none is open.
    void Close();

    // Why the last operation gave Failed: the socket's errno (0 for a TLS error) and the
    // text for the user.
    int ErrorNumber() const { return errorNumber; }
    const std::string& ErrorText() const { return errorText; }

private:
    Status Fail(int errnum);
    Status FailFromTls();
    // Repeats a TLS step (the handshake, the closing) until it is done, waiting
    // on the socket for what it asks, up to deadline; defined and used in the
    // .cpp only.
    template <class Attempt> Status UntilTlsDone(Attempt attempt, Clock::time_point deadline);

    UniqueFd socketFd;
    std::unique_ptr<TlsConnection> tls;
    int errorNumber = 0;
    std::string errorText;
};
