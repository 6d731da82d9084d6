#pragma once

#include <string>

// Where SendBySftp delivers: the FTP dialog's settings under "SFTP", read by the caller at
// the moment of the delivery and used as they stand (UTF-8).
struct SftpDestination {
    // "Serveur": host, host:port, [IPv6 address]:port or a bare IPv6 address; port 22 when
    // none is given.
    std::string server;
    std::string user; // "Identifiant"
    // "Passe": the password; with a key file, the key's passphrase (an unprotected key
    // ignores it). Never written anywhere.
    std::string password;
    // "Dossier": the folder on the server that receives the files, absolute or relative to
    // the folder the server logs the user into (empty: that folder itself).
    std::string folder;
    // "Clé": a private key file (OpenSSH format) to log in with in place of the password;
    // empty: the password. A leading "~/" stands for the user's home folder.
    std::string keyFile = {};
    // "Empreinte": the SHA-256 fingerprint the server's host key may have, as ssh-keygen -lf
    // prints it ("SHA256:" and 43 base64 characters); empty: the key must be in knownHostsFile.
    std::string fingerprint = {};
    // The OpenSSH known-hosts file to look the server's key up in; empty: the user's
    // ~/.ssh/known_hosts.
    std::string knownHostsFile = {};
};
