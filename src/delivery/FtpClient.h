#pragma once

#include "delivery/FtpReply.h"
#include "delivery/FtpTimeouts.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <netinet/in.h>
#include <string>

// An FTP client over IPv4 in active mode with image (binary) transfers: the server
// opens a data connection to us for each file. One control connection at a time;
// every wait for the server ends at a time-out (Timeouts()). A failure closes the
// control connection and any data connection and throws Exception with the text the
// user sees: the server's reply without its codes, "Socket Error # ...",
// "Connection Closed Gracefully.", "Read Timeout" or "Cannot open file ...".
// The connection ends without QUIT.
class FtpClient {
public:
    static constexpr int DefaultPort = 21;
    // Bounds on what a server may send in one reply; beyond them the reply is cut
    // and the call fails with the text received so far.
    static constexpr std::size_t MaxReplyLineBytes = 4096;
    static constexpr std::size_t MaxReplyLines = 200;

    FtpClient() = default;
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // The server's port, 21 unless changed (tests use another one). 1 to 65535.
    int Port() const { return port_; }
    void setPort(int port);

    const FtpTimeouts& Timeouts() const { return timeouts_; }
    void setTimeouts(const FtpTimeouts& timeouts) { timeouts_ = timeouts; }

    bool Connected() const { return control_.valid(); }

    // Connects to host, reads the greeting (220), logs in (USER, then PASS only
    // when the server answers 331) and sets the image type (TYPE I). A connection
    // already open is closed first. The password is not kept.
    void Connect(const std::string& host, const std::string& user, const std::string& password);

    // CWD with folder as it stands, also when empty; 200 or 250 accepted.
    void ChangeDir(const std::string& folder);

    // Stores the local file under remoteName, replacing a file of that name: PORT
    // with the control connection's local address and a port the system chooses,
    // STOR, the file sent on the data connection, then the final reply. The data
    // connection is taken only from the server's own address.
    void Put(const std::string& localPath, const std::string& remoteName);

    // Closes the control connection without QUIT; does nothing when none is open.
    void Disconnect();

private:
    using Clock = std::chrono::steady_clock;

    enum class ReadStatus { Ok, Timeout, Closed, SocketError, TooLong };

    [[noreturn]] void fail(const std::string& text);
    void openControlConnection(const std::string& host);
    void sendCommand(const std::string& line);
    FtpReply readReply();
    bool tryReadReply(FtpReply& reply, Clock::time_point deadline, std::string& errorText);
    ReadStatus tryReadLine(std::string& line, Clock::time_point deadline);
    FtpReply command(const std::string& line, std::initializer_list<int> accepted);
    void expect(const FtpReply& reply, std::initializer_list<int> accepted);
    UniqueFd acceptDataConnection(int listener);
    // Sends the whole file; 0 when done, else the error of the data connection.
    int sendFile(int file, int data, const std::string& localPath);

    int port_ = DefaultPort;
    FtpTimeouts timeouts_;
    UniqueFd control_;
    sockaddr_in localAddress_ {}; // our end of the control connection
    sockaddr_in serverAddress_ {}; // the server's end of the control connection
    std::string received_; // control bytes received and not yet read as lines
    int lastErrno_ = 0; // the system error behind ReadStatus::SocketError
};
