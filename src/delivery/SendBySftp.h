#pragma once

#include "delivery/FtpTimeouts.h"
#include "delivery/SftpDestination.h"

#include <memory>
#include <string>
#include <vector>

// Uploads baseFolder + name for each name, in order, into destination.folder on
// destination.server over SFTP, in one SSH connection, each under its own name. Before
// anything is sent, the server's host key must be in the known-hosts file or have the
// fingerprint of destination.fingerprint; otherwise the error shows the key's fingerprint.
//
// Each file is written under a hidden temporary name in the folder
// (".<name>.torvelle-<pid>.tmp") and then put in the place of <name>, so that a reader of
// the folder finds the old file or the whole new one, never a part: the old file is removed
// and the temporary one renamed (the SFTP of Debian 12's libssh2 has no atomic replacement),
// so for the moment between the two a reader finds no file. When a transfer fails, its
// temporary file is removed, on a new connection when the server dropped the first one.
//
// Throws Exception with the text of what failed; files stored before the failure stay on
// the server. The connection is closed on return. Settings that cannot be right (a server
// that is no host or host:port, a fingerprint not written as ssh-keygen writes it, a NUL
// byte, a name holding "/") and a key file that cannot be read are refused before
// connecting.
void SendBySftp(const SftpDestination& destination, const std::string& baseFolder,
    const std::vector<std::string>& names, const FtpTimeouts& timeouts = {});

// Sends several lists of files over one SSH session, as SendBySftp sends one: the session
// opens at the first Send and stays open for the next ones to the same destination (a
// capture run's tick sends its picture, then its numbered pair), until Close, a Send to
// another destination, or a failure, which closes it. Each Send's waits end at its own
// time-outs, on a session kept open too.
class SftpConnection {
public:
    SftpConnection();
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    void Send(const SftpDestination& destination, const std::string& baseFolder,
        const std::vector<std::string>& names, const FtpTimeouts& timeouts = {});
    void Close();
    bool IsOpen() const { return opened != nullptr; }

private:
    struct Opened;
    std::unique_ptr<Opened> opened;
};

// The user's OpenSSH known-hosts file: $HOME/.ssh/known_hosts, or under the home folder of
// the password database when HOME is not set.
std::string UserKnownHostsFile();
