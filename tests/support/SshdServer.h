#pragma once

#include "ScratchFolder.h"

#include <string>
#include <sys/types.h>
#include <vector>

// How an SshdServer is set up; the defaults give 127.0.0.1 at a free port with an Ed25519
// host key of the server's own. Every member has an initializer, so that a caller names only
// the ones it sets.
struct SshdOptions {
    int port = 0; // 0: a free one
    // Private host key files; empty: one made for this server.
    std::vector<std::string> hostKeys = {};
};

// A real OpenSSH sshd, started through tests/testdata/delivery/sshd-run.sh (which says why
// its set-up works), offering SFTP only (internal-sftp) to one account that is not root
// (tests/testdata/delivery/sftp-account.sh makes it), by its password or by the keys
// authorized with Authorize. sshd needs root, as CI has: without it, or without the
// package, the constructor throws and the test fails. The destructor stops it; so does the
// end of this process, however it ends.
class SshdServer {
public:
    explicit SshdServer(const SshdOptions& options = {});
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    int Port() const { return port; }
    // "127.0.0.1:<port>", as the "Serveur" field gives it.
    std::string Server() const;
    const std::string& User() const { return user; }
    // The account's password, read from the root-only file that sftp-account.sh keeps.
    const std::string& Password() const { return password; }
    // A folder that the account owns and may write into, ending with "/".
    std::string Site() const { return folder.File("site/"); }
    // The public half of the host key sshd shows first, in the form of a known_hosts line
    // for this server ("[127.0.0.1]:<port> ssh-ed25519 AAAA..."); hashed as OpenSSH's
    // HashKnownHosts writes it when asked.
    std::string KnownHostsLine(bool hashed = false) const;
    // The host key's SHA-256 fingerprint as ssh-keygen -lf prints it ("SHA256:...").
    std::string Fingerprint() const;
    // Lets the key of the public key file log in.
    void Authorize(const std::string& publicKeyFile) const;
    // Kills, with SIGKILL, every process sshd runs for a connection (the connections end at
    // once, their uploads in the middle); the server goes on taking new ones.
    void KillSessions() const;
    // What sshd has logged so far (LogLevel VERBOSE: each connection, each login tried).
    std::string Log() const;
    // The account's user and group numbers, for the folders a test hands it.
    uid_t Uid() const { return uid; }
    gid_t Gid() const { return gid; }

private:
    bool Start(const SshdOptions& options);
    void Stop();

    ScratchFolder folder;
    std::string user;
    std::string password;
    std::string hostKey; // the first private host key file
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = -1;
    int port = 0;
};

// Makes an OpenSSH key pair with ssh-keygen (type "ed25519", "ecdsa" or "rsa"), at path and
// path + ".pub", protected by passphrase when it is not empty.
void MakeSshKey(const std::string& path, const std::string& type, const std::string& passphrase = {});
