#include "delivery/SendBySftp.h"

#include "delivery/DeliveryErrors.h"
#include "delivery/ServerText.h"
#include "delivery/SftpSession.h"
#include "delivery/SshFingerprint.h"
#include "platform/Exception.h"
#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int DefaultSshPort = 22;
// A private key file is a few kilobytes; a larger one is not a key.
constexpr std::uint64_t LargestKeyFileBytes = 1024 * 1024;

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

// "~" and "~/..." stand for the home folder, as in a shell.
std::string ExpandHome(const std::string& path)
{
    if (path == "~" || path.rfind("~/", 0) == 0)
        return HomeFolder() + path.substr(1);
    return path;
}

bool HoldsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// The key file's bytes, wiped from memory when it goes.
class KeyBytes {
public:
    explicit KeyBytes(const std::string& path)
    {
        if (path.empty())
            return;
        const SmallFileOutcome read = ReadSmallFile(path, LargestKeyFileBytes, bytes);
        switch (read.failure) {
        case SmallFileOutcome::Failure::None:
            if (!bytes.empty())
                return;
            break;
        case SmallFileOutcome::Failure::Open:
        case SmallFileOutcome::Failure::Read:
            Wipe();
            throw Exception(CannotOpenFileText(path, read.error));
        case SmallFileOutcome::Failure::NotRegular:
        case SmallFileOutcome::Failure::TooLarge:
            break;
        }
        throw Exception("La clé " + path
            + " (champ \"Clé\" des paramètres FTP) n'est pas un fichier de clé privée OpenSSH.");
    }
    ~KeyBytes() { Wipe(); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;

    const std::string& Bytes() const { return bytes; }

private:
    // A constructor that throws runs no destructor: it wipes what came itself.
    void Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    std::string bytes;
};

std::string RemotePath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string TemporaryName(const std::string& name)
{
    // Hidden, and the same for a name all the program's life: a file left by a transfer
    // that could not clean up is taken again by the next transfer of that name.
    return "." + name + ".torvelle-" + std::to_string(::getpid()) + ".tmp";
}

// Removes a temporary file after a failed transfer, on the same connection when it still
// works, else on a new one when the server dropped the first (a silent server would make
// the new one wait as long again). What fails here is left: the transfer's own error is
// the one the user must see.
void RemoveTemporary(SftpSession& session, const ServerAddress& address, const SftpDestination& destination,
    const std::string& privateKey, const FtpTimeouts& timeouts, const std::string& temporary)
{
    try {
        if (session.Condition() == SftpSession::State::Sound) {
            session.Remove(temporary, temporary);
        } else if (session.Condition() == SftpSession::State::Lost) {
            SftpSession other(address, destination, privateKey, timeouts);
            other.Remove(temporary, temporary);
        }
    } catch (const Exception&) {
    }
}
} // namespace

std::string UserKnownHostsFile()
{
    return HomeFolder() + "/.ssh/known_hosts";
}

namespace {
// The settings refused before anything is sent, and the address they give.
ServerAddress CheckedSettings(const SftpDestination& settings, const std::vector<std::string>& names)
{
    // An empty host, which FTP leaves to the resolver, is refused here with the other shapes.
    const std::optional<ServerAddress> address = ParseServerText(settings.server, DefaultSshPort);
    if (!address || address->host.empty()) {
        throw Exception(
            "Le champ \"Serveur\" des paramètres FTP doit donner, pour SFTP, un nom ou une adresse, "
            "suivi au besoin de deux-points et d'un port de 1 à 65535 (ssh.exemple.fr:2222, "
            "[2001:db8::1]:2222). Rien n'a été envoyé.");
    }
    if (!settings.fingerprint.empty() && !IsSshFingerprint(settings.fingerprint)) {
        throw Exception(
            "Le champ \"Empreinte\" des paramètres FTP doit donner, pour SFTP, l'empreinte de la clé "
            "du serveur telle que ssh-keygen -lf l'écrit : SHA256: suivi de 43 caractères. Rien n'a "
            "été envoyé au serveur SFTP.");
    }
    for (const std::string* text :
        { &settings.user, &settings.password, &settings.folder, &settings.keyFile }) {
        if (HoldsNul(*text))
            throw Exception("Un champ des paramètres FTP contient un caractère nul. Rien n'a été envoyé.");
    }
    for (const std::string& name : names) {
        if (name.empty() || HoldsNul(name) || name.find('/') != std::string::npos)
            throw Exception("Nom de fichier refusé pour SFTP : \"" + name + "\".");
    }
    return *address;
}

bool SameDestination(const SftpDestination& a, const SftpDestination& b)
{
    return a.server == b.server && a.user == b.user && a.password == b.password && a.folder == b.folder
        && a.keyFile == b.keyFile && a.fingerprint == b.fingerprint && a.knownHostsFile == b.knownHostsFile;
}
} // namespace

// An open session and what it was opened for.
struct SftpConnection::Opened {
    Opened(const ServerAddress& address, const SftpDestination& settings, const SftpDestination& destination,
        std::string key, const FtpTimeouts& timeouts)
        : address(address)
        , settings(settings)
        , destination(destination)
        , key(std::move(key))
        , timeouts(timeouts)
        , session(address, destination, this->key, timeouts)
    {
    }
    ~Opened() { OPENSSL_cleanse(key.data(), key.size()); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ServerAddress address;
    SftpDestination settings; // as given, to tell whether the next Send goes to the same place
    SftpDestination destination; // with the key file and known-hosts file found
    std::string key;
    FtpTimeouts timeouts;
    SftpSession session;
};

SftpConnection::SftpConnection() = default;

SftpConnection::~SftpConnection() = default;

void SftpConnection::Close()
{
    opened.reset();
}

void SftpConnection::Send(const SftpDestination& settings, const std::string& baseFolder,
    const std::vector<std::string>& names, const FtpTimeouts& timeouts)
{
    const ServerAddress address = CheckedSettings(settings, names);
    if (opened && !SameDestination(opened->settings, settings))
        opened.reset();
    if (!opened) {
        SftpDestination destination = settings;
        destination.keyFile = ExpandHome(settings.keyFile);
        if (destination.knownHostsFile.empty())
            destination.knownHostsFile = UserKnownHostsFile();
        const KeyBytes key(destination.keyFile);
        opened = std::make_unique<Opened>(address, settings, destination, key.Bytes(), timeouts);
    } else {
        // A session kept open from an earlier Send waits as this one asks.
        opened->timeouts = timeouts;
        opened->session.setTimeouts(timeouts);
    }
    SftpSession& session = opened->session;
    const SftpDestination& destination = opened->destination;
    try {
        for (const std::string& name : names) {
            const std::string localPath = baseFolder + name;
            const UniqueFd local(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
            if (!local.valid())
                throw Exception(CannotOpenFileText(localPath, errno));
            struct stat status { };
            if (::fstat(local.get(), &status) == 0 && S_ISDIR(status.st_mode))
                throw Exception(CannotOpenFileText(localPath, EISDIR));

            const std::string target = RemotePath(destination.folder, name);
            const std::string temporary = RemotePath(destination.folder, TemporaryName(name));
            const SftpSession::File file = session.Create(temporary, name);
            try {
                session.Write(file, local.get(), localPath, name);
                session.Close(file, name);
                session.Replace(temporary, target, name);
            } catch (const Exception&) {
                RemoveTemporary(
                    session, opened->address, destination, opened->key, opened->timeouts, temporary);
                throw;
            }
        }
    } catch (...) {
        // A failure ends the session: the next Send starts afresh.
        opened.reset();
        throw;
    }
}

void SendBySftp(const SftpDestination& settings, const std::string& baseFolder,
    const std::vector<std::string>& names, const FtpTimeouts& timeouts)
{
    SftpConnection connection;
    connection.Send(settings, baseFolder, names, timeouts);
}
