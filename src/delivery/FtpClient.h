#pragma once

#include "delivery/CertificateFingerprint.h"
#include "delivery/FtpReply.h"
#include "delivery/FtpReplyReader.h"
#include "delivery/FtpStream.h"
#include "delivery/FtpTimeouts.h"
#include "delivery/TlsSessionPool.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <vector>

class TlsContext;

// An FTP client over IPv4 and IPv6 with image (binary) transfers, in active mode (the
// server opens a data connection to us for each file) or in passive mode (we open it
// to the server), in the clear or under explicit TLS. One control connection at a
// time; every wait for the server ends at a time-out (Timeouts()). A failure closes the
// control connection and any data connection and throws Exception with the text the
// user sees: the server's reply without its codes, "Socket Error # ...", "Connection
// Closed Gracefully.", "Read Timeout", "Cannot open file ..." or a TLS error in French.
// The connection ends without QUIT.
class FtpClient {
public:
    static constexpr int DefaultPort = 21;
    // Bounds on what a server may send in one reply; beyond them the reply is cut
    // and the call fails with the text received so far.
    static constexpr std::size_t MaxReplyLineBytes = FtpReplyReader::MaxLineBytes;
    static constexpr std::size_t MaxReplyLines = FtpReplyReader::MaxLines;

    // Who opens the data connections.
    enum class Mode {
        Active, // PORT: the server connects to us
        Passive, // EPSV, or PASV when the server refuses EPSV: we connect to the server
    };

    // Explicit TLS (AUTH TLS) for the connections that follow.
    struct TlsSettings {
        bool enabled = false;
        // The SHA-256 digest the server's certificate must have. Without it, the
        // certificate must be trusted by the system's authorities for the server's name.
        std::optional<Sha256Digest> pinned;
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // The server's port when the server text names none: 21 unless changed. 1 to 65535.
    int Port() const { return serverPort; }
    void setPort(int port);

    const FtpTimeouts& Timeouts() const { return timeLimits; }
    void setTimeouts(const FtpTimeouts& timeouts) { timeLimits = timeouts; }

    // Active unless changed; applies from the next Put on.
    Mode DataMode() const { return dataMode; }
    void setDataMode(Mode mode) { dataMode = mode; }

    // Off unless changed; applies from the next Connect on.
    const TlsSettings& Tls() const { return tlsSettings; }
    void setTls(const TlsSettings& tls) { tlsSettings = tls; }

    bool Connected() const { return controlConnection.valid(); }

    // Connects to server, the "Serveur" setting as typed ("host", "host:port",
    // "[v6addr]", "[v6addr]:port", ParseServerText), at the port it names or else
    // Port(), trying each address the host resolves to (IPv4 or IPv6) in the
    // resolver's order; reads the greeting (220), logs in (USER, then PASS only when
    // the server answers 331) and sets the image type (TYPE I). With TLS, AUTH TLS
    // follows the greeting and the server's certificate is checked before the user
    // name is sent, and PBSZ 0 and PROT P follow the login, so that every data
    // connection is under TLS too. A connection already open is closed first. The
    // password is not kept. A server text of another shape is refused before anything
    // is sent.
    void Connect(const std::string& server, const std::string& user, const std::string& password);

    // CWD with folder as it stands, also when empty; 200 or 250 accepted.
    void ChangeDir(const std::string& folder);

    // Stores the local file under remoteName, replacing a file of that name, then reads
    // the final reply. Active mode: PORT (EPRT over IPv6) with the control connection's
    // local address and a port the system chooses, STOR, the data connection taken only
    // from the server's own address. Passive mode: EPSV (PASV once the server refused
    // EPSV on this connection), a data connection to the control connection's peer
    // address at the port the server gave (any address in a PASV reply is ignored),
    // STOR. Under TLS the data connection resumes a session of the control connection's
    // (TlsSessionPool). In the clear the file goes with sendfile(2). At most 64 KiB of
    // it waits unsent in the data connection's socket, so that it goes at the server's pace.
    // In active mode, throws ActiveModeRefused (after closing the connection) when the
    // server refuses PORT or EPRT (500, 501, 522) or answers STOR with 425, or when
    // neither its preliminary reply nor its data connection comes in time.
    // Once the server accepted STOR, a failure leaves no file of that name behind when
    // the control connection allows it: DELE, and the error says whether the file was
    // removed.
    void Put(const std::string& localPath, const std::string& remoteName);

    // Whether the server gave TLS 1.3 sessions on this connection and every one was
    // used: the next data connection could not resume one, and a server that requires
    // it would refuse the transfer. A new connection brings new sessions.
    bool TlsSessionsUsedUp() const;

    // Closes the control connection without QUIT; does nothing when none is open.
    // The servers remembered for passive mode stay remembered.
    void Disconnect();

    // Servers, by the name given to Connect and the port, for which active mode failed
    // and passive mode worked during this run; SendByFtp uses passive mode for them.
    bool RemembersPassive(const std::string& host) const;
    // Remembers host; answers true when it was not remembered yet.
    bool RememberPassive(const std::string& host);
    // Forgets them all: the run stopped.
    void ForgetPassiveServers() { passiveServers.clear(); }

private:
    using Clock = std::chrono::steady_clock;

    [[noreturn]] void Fail(const std::string& text);
    [[noreturn]] void RefuseActive(const std::string& text);
    // Fails with text after STOR was accepted: removes remoteName from the server (DELE)
    // when the control connection is in step (finalReplyRead) and says how that went.
    [[noreturn]] void FailRemoving(
        const std::string& remoteName, const std::string& text, bool finalReplyRead);
    void FailUnless(FtpStream::Status status, const FtpStream& stream);
    void OpenControlConnection(const std::string& host, int port);
    void SecureControlConnection(const std::string& host);
    void SendCommand(const std::string& line);
    FtpReply ReadReply();
    bool TryReadReply(FtpReply& reply, Clock::time_point deadline, std::string& errorText);
    FtpReply Command(const std::string& line, std::initializer_list<int> accepted);
    void Expect(const FtpReply& reply, std::initializer_list<int> accepted);
    FtpStream OpenActiveDataConnection(const std::string& remoteName);
    FtpStream OpenPassiveDataConnection(const std::string& remoteName);
    int AskPassivePort();
    FtpStream ConnectToServer(int port);
    UniqueFd AcceptDataConnection(int listener);
    // Empty, or why the data connection cannot carry the file.
    std::string SecureDataConnection(FtpStream& data);
    // Sends the whole file; Ok, or Failed with the data connection's error (the local
    // file's in localError when reading it failed).
    FtpStream::Status SendFile(
        int file, FtpStream& data, const std::string& localPath, std::string& localError);
    std::string PassiveKey(const std::string& host) const;

    int serverPort = DefaultPort;
    FtpTimeouts timeLimits;
    Mode dataMode = Mode::Active;
    TlsSettings tlsSettings;
    std::set<std::string> passiveServers;
    // Made at the first TLS connection and kept; outlives the connections below.
    std::unique_ptr<TlsContext> tlsContext;
    std::vector<char> fileBuffer; // the file on its way to a TLS data connection

    // The connection in progress. The session pool outlives the streams that use it.
    TlsSessionPool tlsSessions;
    FtpStream controlConnection;
    std::string serverName; // the host given to Connect: the name the certificate must carry
    sockaddr_storage localAddress {}; // our end of the control connection
    sockaddr_storage serverAddress {}; // the server's end of the control connection
    FtpReplyReader replyReader; // control bytes received and not yet read as replies
    bool dataProtected = false; // PROT P accepted: data connections under TLS
    bool epsvRefused = false;
    Sha256Digest serverCertificate {}; // of the control connection, under TLS
};
