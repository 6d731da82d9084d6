#pragma once

#include "delivery/FtpTimeouts.h"
#include "delivery/ServerText.h"
#include "delivery/SftpDestination.h"
#include "delivery/SocketWait.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <string>
#include <sys/types.h>

class KnownHosts;

// One SSH connection over libssh2 with its SFTP channel: the server's host key checked
// before anything else is sent, the user logged in. Every wait ends at a deadline taken from
// FtpTimeouts: connecting (connectMs), each exchange with the server (replyMs), a file being
// written (dataStallMs without a byte taken or given). Throws Exception with the text the
// user sees; the password and the key never appear in it.
class SftpSession {
public:
    // A file open on the server for writing; closed by Close or with the session.
    using File = LIBSSH2_SFTP_HANDLE*;

    // privateKey: the key file's bytes when destination.keyFile is set (the caller reads it,
    // so that an unreadable file fails before the network is touched), else empty.
    SftpSession(const ServerAddress& address, const SftpDestination& destination,
        const std::string& privateKey, const FtpTimeouts& timeouts);
    // Ends the connection at once: an SSH disconnect message when it is sound, no wait.
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // Creates remotePath, or empties it when it exists, with mode 0644 less the server's umask.
    File Create(const std::string& remotePath, const std::string& shownName);
    // Sends the rest of localFile (an open descriptor; localPath names it in errors) to file,
    // with many writes in flight. Throws when the server fails a write or stops taking data.
    void Write(File file, int localFile, const std::string& localPath, const std::string& shownName);
    void Close(File file, const std::string& shownName);
    // Removes remotePath; false when there was no such file.
    bool Remove(const std::string& remotePath, const std::string& shownName);
    // Puts the file `from` in the place of `to`: removes `to` (none is fine), renames `from`.
    // Both requests go out together and the server runs them one right after the other, so
    // that a reader finds no `to` for as short a time as can be.
    void Replace(const std::string& from, const std::string& to, const std::string& shownName);

    // Why the last failure happened, for the caller's clean-up: the connection is still
    // usable; it was lost (the server closed or reset it: another connection may work); or
    // the server stopped answering (another connection would wait as long again).
    enum class State { Sound, Lost, Silent };
    State Condition() const { return state; }

    // The waits from now on end at these time-outs' deadlines.
    void setTimeouts(const FtpTimeouts& limits) { timeouts = limits; }

private:
    void CheckHostKey(const ServerAddress& address, const KnownHosts& knownHosts,
        const std::string& knownHostsFile, const std::string& fingerprint);
    void LogIn(const SftpDestination& destination, const std::string& privateKey);

    enum class Wait { Reply, Transfer };
    // Runs step until it no longer answers LIBSSH2_ERROR_EAGAIN, waiting on the socket in
    // between; throws at the wait's deadline. Answers step's last result.
    template <typename Step> auto Await(Step step, Wait wait);
    SocketClock::time_point Deadline(Wait wait) const;
    [[noreturn]] void Fail(int code, const std::string& what);
    [[noreturn]] void FailSftp(const std::string& action, const std::string& shownName);
    [[noreturn]] void FailStatus(
        unsigned long status, const std::string& action, const std::string& shownName);
    // "dans le dossier "<folder>"", or the login folder's words when folder is empty.
    std::string InFolder() const;

    // libssh2 moves bytes through these, so that the session knows how its connection ended
    // and when the server last took or gave a byte.
    static ssize_t Receive(
        libssh2_socket_t socket, void* buffer, std::size_t length, int flags, void** abstract);
    static ssize_t Send(
        libssh2_socket_t socket, const void* buffer, std::size_t length, int flags, void** abstract);

    FtpTimeouts timeouts;
    std::string folder; // destination.folder, for error texts
    UniqueFd socket;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_SFTP* sftp = nullptr;
    File openFile = nullptr; // created and not closed yet: closed with the session
    State state = State::Sound;
    SocketClock::time_point stepStart;
    SocketClock::time_point lastTraffic;
    bool peerClosed = false;
    int socketError = 0;

    void EndConnection();
    // The last member, so that it goes first, also when the constructor throws: ends the
    // connection and frees libssh2's session before the socket closes.
    struct Ender {
        SftpSession* owner;
        ~Ender() { owner->EndConnection(); }
    } ender { this };
};
