#include "delivery/SftpSession.h"

#include "delivery/DeliveryErrors.h"
#include "delivery/KnownHosts.h"
#include "delivery/SshFingerprint.h"
#include "delivery/TcpConnect.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// How many bytes of a file may be on their way to the server, not yet acknowledged: enough
// to fill a link of tens of milliseconds, bounded so that memory stays small.
constexpr std::size_t InFlightBytes = 1024 * 1024;
// How long a step that libssh2 answered "again" waits for the socket before it is tried again.
constexpr std::chrono::milliseconds StepRetry(20);

// The status texts of an SFTP server (OpenSSH's words), by code.
std::string StatusText(unsigned long status)
{
    switch (status) {
    case LIBSSH2_FX_EOF:
        return "End of file";
    case LIBSSH2_FX_NO_SUCH_FILE:
        return "No such file or directory";
    case LIBSSH2_FX_PERMISSION_DENIED:
        return "Permission denied";
    case LIBSSH2_FX_FAILURE:
        return "Failure";
    case LIBSSH2_FX_BAD_MESSAGE:
        return "Bad message";
    case LIBSSH2_FX_NO_CONNECTION:
        return "No connection";
    case LIBSSH2_FX_CONNECTION_LOST:
        return "Connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return "Operation unsupported";
    case LIBSSH2_FX_NO_SUCH_PATH:
        return "No such path";
    case LIBSSH2_FX_WRITE_PROTECT:
        return "Write protect";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
        return "No space on filesystem";
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return "Quota exceeded";
    default:
        return "SFTP status " + std::to_string(status);
    }
}

// Whether a private key file holds an RSA key: PEM's "RSA PRIVATE KEY", or OpenSSH's format
// whose public part, in clear even when the key is protected, names ssh-rsa.
bool IsRsaKey(const std::string& key)
{
    if (key.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos)
        return true;
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const std::size_t start = key.find(begin);
    if (start == std::string::npos)
        return false;
    // The first lines are enough: the magic, cipher, KDF, then the public key's type.
    std::string base64;
    for (std::size_t i = start + begin.size(); i < key.size() && base64.size() < 256; ++i)
        if (key[i] != '\n' && key[i] != '\r')
            base64 += key[i];
    base64.resize(base64.size() / 4 * 4);
    std::string decoded(base64.size() / 4 * 3 + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
        reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    return length > 0 && decoded.find(std::string("\0\0\0\x07ssh-rsa", 11)) != std::string::npos;
}

// The algorithms of the comma-separated list that this libssh2 offers, in the list's order.
// libssh2 1.10 drops the others itself, but with a memcpy over overlapping memory.
std::string SupportedOnly(LIBSSH2_SESSION* session, const std::string& list)
{
    const char** supported = nullptr;
    const int count = libssh2_session_supported_algs(session, LIBSSH2_METHOD_HOSTKEY, &supported);
    std::string kept;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        for (int i = 0; i < count; ++i) {
            if (name == supported[i]) {
                kept += (kept.empty() ? "" : ",") + name;
                break;
            }
        }
        start = comma + 1;
    }
    if (count > 0)
        libssh2_free(session, supported);
    return kept;
}

template <typename Result> bool IsAgain(Result result, LIBSSH2_SESSION* session)
{
    if constexpr (std::is_pointer_v<Result>)
        return result == nullptr && libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN;
    else
        return result == LIBSSH2_ERROR_EAGAIN;
}
} // namespace

template <typename Step> auto SftpSession::Await(Step step, Wait wait)
{
    stepStart = SocketClock::now();
    for (;;) {
        const auto result = step();
        if (!IsAgain(result, session))
            return result;
        const int directions = libssh2_session_block_directions(session);
        short events = 0;
        if ((directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0)
            events |= POLLIN;
        if ((directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0)
            events |= POLLOUT;
        // libssh2 may already hold what the step waits for, read from the socket together
        // with an earlier packet: the socket then stays quiet although the step could go on.
        // So the step is tried again at least every StepRetry, until the deadline.
        const auto deadline = Deadline(wait);
        switch (WaitFor(socket.get(), events != 0 ? events : POLLIN,
            std::min(deadline, SocketClock::now() + StepRetry))) {
        case SocketWait::Ready:
            break;
        case SocketWait::Timeout:
            if (SocketClock::now() < deadline)
                break;
            state = State::Silent;
            // As the FTP client says it: no answer in time, or an upload that stopped moving.
            throw Exception(wait == Wait::Reply ? std::string(ReadTimeoutText) : SocketErrorText(ETIMEDOUT));
        case SocketWait::Error:
            state = State::Lost;
            throw Exception(SocketErrorText(errno));
        }
    }
}

SftpSession::SftpSession(const ServerAddress& address, const SftpDestination& destination,
    const std::string& privateKey, const FtpTimeouts& timeouts)
    : timeouts(timeouts)
    , folder(destination.folder)
{
    socket = ConnectTcp(
        address.host, address.port, SocketClock::now() + std::chrono::milliseconds(timeouts.connectMs));
    lastTraffic = SocketClock::now();
    session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (session == nullptr)
        throw Exception("Erreur SSH : libssh2 ne peut pas ouvrir de session.");
    libssh2_session_callback_set(
        session, LIBSSH2_CALLBACK_RECV, reinterpret_cast<void*>(&SftpSession::Receive));
    libssh2_session_callback_set(session, LIBSSH2_CALLBACK_SEND, reinterpret_cast<void*>(&SftpSession::Send));
    libssh2_session_set_blocking(session, 0);

    // Asked first for a key type that known_hosts holds, as OpenSSH asks.
    const KnownHosts knownHosts(session, destination.knownHostsFile);
    const std::string name = KnownHostsName(address);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY,
        SupportedOnly(session, HostKeyAlgorithmsPreferring(knownHosts.KnownAlgorithms(name))).c_str());

    const int handshake
        = Await([this] { return libssh2_session_handshake(session, socket.get()); }, Wait::Reply);
    if (handshake != 0)
        Fail(handshake, "la négociation SSH");
    CheckHostKey(address, knownHosts, destination.knownHostsFile, destination.fingerprint);
    LogIn(destination, privateKey);

    sftp = Await([this] { return libssh2_sftp_init(session); }, Wait::Reply);
    if (sftp == nullptr)
        Fail(libssh2_session_last_errno(session), "l'ouverture du canal SFTP");
}

SftpSession::~SftpSession() = default;

void SftpSession::EndConnection()
{
    if (session == nullptr)
        return;
    if (state == State::Sound)
        libssh2_session_disconnect(session, "");
    // With the socket shut, what libssh2 would still send or wait for fails at once: the
    // frees below never wait for the server.
    ::shutdown(socket.get(), SHUT_RDWR);
    if (openFile != nullptr)
        libssh2_sftp_close_handle(openFile);
    if (sftp != nullptr)
        libssh2_sftp_shutdown(sftp);
    libssh2_session_free(session);
    session = nullptr;
}

void SftpSession::CheckHostKey(const ServerAddress& address, const KnownHosts& knownHosts,
    const std::string& knownHostsFile, const std::string& fingerprint)
{
    std::size_t keyLength = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
    const char* hash = libssh2_hostkey_hash(session, LIBSSH2_HOSTKEY_HASH_SHA256);
    if (key == nullptr || hash == nullptr)
        Fail(libssh2_session_last_errno(session), "la lecture de la clé du serveur");
    unsigned char digest[32];
    std::memcpy(digest, hash, sizeof digest);
    const std::string presented = FormatSshFingerprint(digest);
    if (!fingerprint.empty() && fingerprint == presented)
        return;
    const std::string name = KnownHostsName(address);
    const KnownHosts::Verdict verdict = knownHosts.Check(name, key, keyLength, keyType);
    if (verdict == KnownHosts::Verdict::Known)
        return;

    // Nothing more goes to this server: the destructor sends no disconnect message either.
    state = State::Silent;
    const std::string shown
        = "Empreinte SHA-256 de la clé présentée (" + HostKeyTypeName(keyType) + ") : " + presented;
    if (verdict == KnownHosts::Verdict::Changed) {
        throw Exception("La clé du serveur SFTP " + name + " a changé : " + knownHostsFile
            + " en garde une autre pour ce serveur. Quelqu'un se fait peut-être passer pour lui ; "
              "rien ne lui a été envoyé.\n"
            + shown + "\nSi le serveur a vraiment changé de clé, retirez l'ancienne avec ssh-keygen -R \""
            + name + "\", ou inscrivez cette empreinte dans le champ \"Empreinte\" des paramètres FTP.");
    }
    throw Exception("La clé du serveur SFTP " + name + " n'est pas reconnue : elle n'est pas dans "
        + knownHostsFile
        + (fingerprint.empty()
                ? std::string(" et le champ \"Empreinte\" des paramètres FTP est vide")
                : std::string(" et n'a pas l'empreinte du champ \"Empreinte\" des paramètres FTP"))
        + ". Rien ne lui a été envoyé.\n" + shown
        + "\nS'il s'agit bien de la clé de votre serveur, inscrivez cette empreinte dans le champ "
          "\"Empreinte\" "
          "des paramètres FTP (clé Empreinte de la section [FTP] de torvelle.ini).");
}

void SftpSession::LogIn(const SftpDestination& destination, const std::string& privateKey)
{
    const std::string& user = destination.user;
    const std::string& password = destination.password;
    int result = 0;
    if (!privateKey.empty()) {
        result = Await(
            [&] {
                return libssh2_userauth_publickey_frommemory(session, user.data(), user.size(), nullptr, 0,
                    privateKey.data(), privateKey.size(), password.empty() ? nullptr : password.c_str());
            },
            Wait::Reply);
    } else {
        result = Await(
            [&] {
                return libssh2_userauth_password_ex(session, user.data(), static_cast<unsigned>(user.size()),
                    password.data(), static_cast<unsigned>(password.size()), nullptr);
            },
            Wait::Reply);
    }
    if (result == 0)
        return;
    // libssh2 reads the key before it sends anything of it: these say the file is no key it
    // can read, or the passphrase is wrong.
    if (!privateKey.empty() && !peerClosed && socketError == 0
        && (result == LIBSSH2_ERROR_FILE || result == LIBSSH2_ERROR_KEYFILE_AUTH_FAILED
            || result == LIBSSH2_ERROR_PROTO)) {
        throw Exception("La clé " + destination.keyFile
            + " (champ \"Clé\" des paramètres FTP) ne peut pas être lue : ce doit être une clé privée au "
              "format OpenSSH, et quand une phrase secrète la protège, le champ \"Passe\" la donne.");
    }
    if (result == LIBSSH2_ERROR_AUTHENTICATION_FAILED || result == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) {
        if (!privateKey.empty()) {
            // libssh2 signs with an RSA key in the old way (SHA-1, "ssh-rsa") only, which
            // OpenSSH refuses since its release 8.8.
            const std::string rsaHint = IsRsaKey(privateKey)
                ? " Une clé RSA n'est acceptée que des serveurs qui prennent encore les signatures ssh-rsa "
                  "(SHA-1) : "
                  "faites plutôt une clé Ed25519 (ssh-keygen -t ed25519)."
                : "";
            throw Exception("Le serveur SFTP refuse la clé " + destination.keyFile + " pour l'identifiant \""
                + user + "\" (champs \"Clé\" et \"Identifiant\" des paramètres FTP)." + rsaHint);
        }
        throw Exception("Le serveur SFTP refuse l'identifiant ou le mot de passe (champs \"Identifiant\" et "
                        "\"Passe\" des paramètres FTP).");
    }
    if (result == LIBSSH2_ERROR_PASSWORD_EXPIRED)
        throw Exception("Le mot de passe de \"" + user + "\" a expiré sur le serveur SFTP.");
    Fail(result, "la connexion de l'utilisateur");
}

SftpSession::File SftpSession::Create(const std::string& remotePath, const std::string& shownName)
{
    File file = Await(
        [&] {
            return libssh2_sftp_open_ex(sftp, remotePath.data(), static_cast<unsigned>(remotePath.size()),
                LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644, LIBSSH2_SFTP_OPENFILE);
        },
        Wait::Reply);
    if (file == nullptr)
        FailSftp("refuse de créer", shownName);
    openFile = file;
    return file;
}

void SftpSession::Write(File file, int localFile, const std::string& localPath, const std::string& shownName)
{
    // buffer[begin, end) holds the file's bytes from the first one not acknowledged yet.
    // libssh2 keeps what it has sent and not seen acknowledged: each call hands it the same
    // bytes again from `begin`, and it sends on from where it stopped.
    std::vector<char> buffer(2 * InFlightBytes);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool atEnd = false;
    for (;;) {
        if (begin >= InFlightBytes) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        while (!atEnd && end - begin < InFlightBytes) {
            const ssize_t length = ::read(localFile, buffer.data() + end, InFlightBytes - (end - begin));
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                throw Exception(CannotOpenFileText(localPath, errno));
            }
            atEnd = length == 0;
            end += static_cast<std::size_t>(length);
        }
        if (begin == end)
            return;
        lastTraffic = SocketClock::now();
        const ssize_t acknowledged = Await(
            [&] { return libssh2_sftp_write(file, buffer.data() + begin, end - begin); }, Wait::Transfer);
        if (acknowledged < 0) {
            if (acknowledged == LIBSSH2_ERROR_SFTP_PROTOCOL)
                FailSftp("n'a pas pu écrire", shownName);
            Fail(static_cast<int>(acknowledged), "l'envoi de " + shownName);
        }
        begin += static_cast<std::size_t>(acknowledged);
    }
}

void SftpSession::Close(File file, const std::string& shownName)
{
    openFile = nullptr; // freed by libssh2 whatever the answer
    const int result = Await([&] { return libssh2_sftp_close_handle(file); }, Wait::Reply);
    if (result == LIBSSH2_ERROR_SFTP_PROTOCOL)
        FailSftp("n'a pas pu écrire", shownName);
    if (result != 0)
        Fail(result, "l'envoi de " + shownName);
}

bool SftpSession::Remove(const std::string& remotePath, const std::string& shownName)
{
    const int result = Await(
        [&] {
            return libssh2_sftp_unlink_ex(sftp, remotePath.data(), static_cast<unsigned>(remotePath.size()));
        },
        Wait::Reply);
    if (result == 0)
        return true;
    if (result == LIBSSH2_ERROR_SFTP_PROTOCOL && libssh2_sftp_last_error(sftp) == LIBSSH2_FX_NO_SUCH_FILE)
        return false;
    if (result == LIBSSH2_ERROR_SFTP_PROTOCOL)
        FailSftp("refuse de remplacer", shownName);
    Fail(result, "le remplacement de " + shownName);
}

void SftpSession::Replace(const std::string& from, const std::string& to, const std::string& shownName)
{
    // libssh2 keeps the state of a remove and of a rename apart: the first call of each sends
    // its request, the later ones take the answer, whichever came first.
    const auto remove
        = [&] { return libssh2_sftp_unlink_ex(sftp, to.data(), static_cast<unsigned>(to.size())); };
    const auto rename = [&] {
        return libssh2_sftp_rename_ex(sftp, from.data(), static_cast<unsigned>(from.size()), to.data(),
            static_cast<unsigned>(to.size()),
            LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE);
    };
    int removed = LIBSSH2_ERROR_EAGAIN;
    int renamed = LIBSSH2_ERROR_EAGAIN;
    unsigned long removeStatus = LIBSSH2_FX_OK;
    Await(
        [&] {
            if (removed == LIBSSH2_ERROR_EAGAIN) {
                removed = remove();
                if (removed == LIBSSH2_ERROR_SFTP_PROTOCOL)
                    removeStatus = libssh2_sftp_last_error(sftp);
            }
            // Sent right behind the remove, before its answer.
            if (renamed == LIBSSH2_ERROR_EAGAIN)
                renamed = rename();
            return removed == LIBSSH2_ERROR_EAGAIN || renamed == LIBSSH2_ERROR_EAGAIN ? LIBSSH2_ERROR_EAGAIN
                                                                                      : 0;
        },
        Wait::Reply);
    if (renamed == 0)
        return; // a server that renames over an existing file needed no remove
    if (removed == LIBSSH2_ERROR_SFTP_PROTOCOL && removeStatus != LIBSSH2_FX_NO_SUCH_FILE)
        FailStatus(removeStatus, "refuse de remplacer", shownName);
    if (removed < 0 && removed != LIBSSH2_ERROR_SFTP_PROTOCOL)
        Fail(removed, "le remplacement de " + shownName);
    if (renamed == LIBSSH2_ERROR_SFTP_PROTOCOL)
        FailSftp("refuse de remplacer", shownName);
    if (renamed != 0)
        Fail(renamed, "le remplacement de " + shownName);
}

SocketClock::time_point SftpSession::Deadline(Wait wait) const
{
    if (wait == Wait::Reply)
        return stepStart + std::chrono::milliseconds(timeouts.replyMs);
    return lastTraffic + std::chrono::milliseconds(timeouts.dataStallMs);
}

void SftpSession::Fail(int code, const std::string& what)
{
    if (socketError != 0) {
        state = State::Lost;
        throw Exception(SocketErrorText(socketError));
    }
    if (peerClosed || code == LIBSSH2_ERROR_SOCKET_DISCONNECT || code == LIBSSH2_ERROR_SOCKET_RECV
        || code == LIBSSH2_ERROR_SOCKET_SEND) {
        state = State::Lost;
        throw Exception(ClosedText);
    }
    char* message = nullptr;
    libssh2_session_last_error(session, &message, nullptr, 0);
    std::string text = "Erreur SSH pendant " + what + " : " + (message != nullptr ? message : "") + " ("
        + std::to_string(code) + ").";
    throw Exception(text);
}

void SftpSession::FailSftp(const std::string& action, const std::string& shownName)
{
    const int code = libssh2_session_last_errno(session);
    if (code != LIBSSH2_ERROR_SFTP_PROTOCOL)
        Fail(code, "l'envoi de " + shownName);
    FailStatus(libssh2_sftp_last_error(sftp), action, shownName);
}

void SftpSession::FailStatus(unsigned long status, const std::string& action, const std::string& shownName)
{
    throw Exception(
        "Le serveur SFTP " + action + " " + shownName + " " + InFolder() + " : " + StatusText(status) + ".");
}

std::string SftpSession::InFolder() const
{
    if (folder.empty())
        return "dans le dossier de connexion";
    return "dans le dossier \"" + folder + "\"";
}

ssize_t SftpSession::Receive(
    libssh2_socket_t socket, void* buffer, std::size_t length, int flags, void** abstract)
{
    auto* self = static_cast<SftpSession*>(*abstract);
    const ssize_t received = ::recv(socket, buffer, length, flags);
    if (received > 0) {
        self->lastTraffic = SocketClock::now();
        return received;
    }
    if (received == 0) {
        self->peerClosed = true;
        return 0;
    }
    const int error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
        self->socketError = error;
    return -error;
}

ssize_t SftpSession::Send(
    libssh2_socket_t socket, const void* buffer, std::size_t length, int flags, void** abstract)
{
    auto* self = static_cast<SftpSession*>(*abstract);
    // MSG_NOSIGNAL: a server gone gives EPIPE, never SIGPIPE.
    const ssize_t sent = ::send(socket, buffer, length, flags | MSG_NOSIGNAL);
    if (sent > 0) {
        self->lastTraffic = SocketClock::now();
        return sent;
    }
    const int error = errno;
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
        self->socketError = error;
    return sent < 0 ? -error : 0;
}
