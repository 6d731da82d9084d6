#include "delivery/FtpClient.h"

#include "delivery/ActiveModeRefused.h"
#include "delivery/DeliveryErrors.h"
#include "delivery/FtpPassiveReply.h"
#include "delivery/ServerText.h"
#include "delivery/SocketWait.h"
#include "delivery/TcpConnect.h"
#include "delivery/TlsConnection.h"
#include "delivery/TlsContext.h"
#include "platform/Exception.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* LineBreakInCommandText
    = "Commande FTP refusée : un paramètre contient un retour chariot, un saut de ligne ou un caractère nul.";
constexpr const char* TrustHint
    = "S'il s'agit bien du certificat de votre serveur, inscrivez cette empreinte "
      "dans le champ \"Empreinte\" des paramètres FTP (clé Empreinte de la section [FTP] "
      "de torvelle.ini).";

// Large enough that a 20 MB picture goes out in few system calls.
constexpr std::size_t FileChunkBytes = 256 * 1024;
// How long to wait for the server's reason when it broke the data connection off, and
// for its end of a TLS data connection once ours is closed.
constexpr int BrokenTransferReplyMs = 2000;

bool HoldsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsOneOf(int code, std::initializer_list<int> accepted)
{
    return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

Clock::time_point After(int ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The most bytes of a file that wait unsent in a data connection's socket. The bytes in
// flight still grow as the link needs (the buffer's autotuning); only the queue behind
// them stays short, so that the file goes at the server's pace rather than megabytes
// ahead of it. A server that takes the bytes slower than the loopback brings them
// (pyftpdlib) then stores a 20 MB file about three times as fast from STOR to its final
// reply, which comes as the last bytes arrive instead of after a long queue drained;
// vsftpd takes the same time either way (docs/delivery.md, "Speed").
constexpr int DataUnsentBytes = 64 * 1024;

// A data connection sends at once (TCP_NODELAY, as ConnectTcp's connections do) and keeps
// few bytes unsent.
void SetDataSocketOptions(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &DataUnsentBytes, sizeof DataUnsentBytes);
}

socklen_t LengthOf(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

const sockaddr* AsSockaddr(const sockaddr_storage& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

sockaddr* AsSockaddr(sockaddr_storage& address)
{
    return reinterpret_cast<sockaddr*>(&address);
}

int PortOf(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

sockaddr_storage WithPort(sockaddr_storage address, int port)
{
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = networkPort;
    else
        reinterpret_cast<sockaddr_in&>(address).sin_port = networkPort;
    return address;
}

// Whether two socket addresses are the same host, whatever their ports.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                   &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr))
            == 0;
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr
        == reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

// The data port command for our listener: PORT h1,h2,h3,h4,p1,p2 over IPv4 (as every
// server knows it), EPRT |2|address|port| over IPv6, where PORT cannot say the address.
std::string DataPortCommand(const sockaddr_storage& listener)
{
    const int port = PortOf(listener);
    if (listener.ss_family == AF_INET6) {
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(listener).sin6_addr, text, sizeof text);
        return "EPRT |2|" + std::string(text) + "|" + std::to_string(port) + "|";
    }
    const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in&>(listener).sin_addr.s_addr);
    return "PORT " + std::to_string((address >> 24) & 0xFF) + "," + std::to_string((address >> 16) & 0xFF)
        + "," + std::to_string((address >> 8) & 0xFF) + "," + std::to_string(address & 0xFF) + ","
        + std::to_string(port / 256) + "," + std::to_string(port % 256);
}
} // namespace

FtpClient::FtpClient() = default;

FtpClient::~FtpClient()
{
    Disconnect();
}

void FtpClient::setPort(int port)
{
    if (port < 1 || port > 65535)
        throw Exception("FTP port out of range: " + std::to_string(port));
    serverPort = port;
}

void FtpClient::Disconnect()
{
    controlConnection.Close();
    tlsSessions.Clear();
    replyReader.Clear();
    dataProtected = false;
    epsvRefused = false;
}

std::string FtpClient::PassiveKey(const std::string& host) const
{
    return host + '\n' + std::to_string(serverPort);
}

bool FtpClient::RemembersPassive(const std::string& host) const
{
    return passiveServers.count(PassiveKey(host)) != 0;
}

bool FtpClient::RememberPassive(const std::string& host)
{
    return passiveServers.insert(PassiveKey(host)).second;
}

void FtpClient::Fail(const std::string& text)
{
    Disconnect();
    throw Exception(text);
}

void FtpClient::RefuseActive(const std::string& text)
{
    Disconnect();
    throw ActiveModeRefused(text);
}

void FtpClient::FailUnless(FtpStream::Status status, const FtpStream& stream)
{
    switch (status) {
    case FtpStream::Status::Ok:
        return;
    case FtpStream::Status::Timeout:
        Fail(ReadTimeoutText);
    case FtpStream::Status::Closed:
        Fail(ClosedText);
    case FtpStream::Status::Failed:
        Fail(stream.ErrorText());
    }
}

void FtpClient::Connect(const std::string& server, const std::string& user, const std::string& password)
{
    Disconnect();
    if (HoldsLineBreakOrNul(server) || HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password))
        Fail(LineBreakInCommandText);
    const std::optional<ServerAddress> address = ParseServerText(server, serverPort);
    if (!address)
        Fail(MalformedServerText());
    serverName = address->host;
    OpenControlConnection(address->host, address->port);
    Expect(ReadReply(), { 220 });
    if (tlsSettings.enabled)
        SecureControlConnection(address->host);
    const FtpReply login = Command("USER " + user, { 230, 331 });
    if (login.code == 331)
        Command("PASS " + password, { 230 });
    if (tlsSettings.enabled) {
        Command("PBSZ 0", { 200 });
        Command("PROT P", { 200 });
        dataProtected = true;
    }
    Command("TYPE I", { 200 });
}

void FtpClient::SecureControlConnection(const std::string& host)
{
    SendCommand("AUTH TLS");
    const FtpReply reply = ReadReply();
    // Never go on in the clear: the user asked for encryption.
    if (reply.code != 234)
        Fail("Le serveur FTP refuse le chiffrement (AUTH TLS) : " + reply.Text());
    if (!replyReader.Pending().empty())
        Fail("Le serveur FTP a envoyé des données en clair avant le début du chiffrement.");

    try {
        if (!tlsContext)
            tlsContext = std::make_unique<TlsContext>();
        if (!tlsSettings.pinned)
            tlsContext->LoadSystemAuthorities();
    } catch (const Exception& error) {
        Fail(error.what());
    }
    FailUnless(controlConnection.StartTls(*tlsContext, host, tlsSessions, After(timeLimits.replyMs)),
        controlConnection);

    // Checked before anything of the user's is sent.
    const TlsConnection& tls = *controlConnection.Tls();
    const std::optional<Sha256Digest> digest = tls.PeerCertificateDigest();
    if (!digest)
        Fail("Le serveur FTP n'a présenté aucun certificat.");
    if (tlsSettings.pinned) {
        if (*digest != *tlsSettings.pinned)
            Fail("Le certificat du serveur FTP ne correspond pas à l'empreinte attendue (réglage "
                 "\"Empreinte\").\nEmpreinte SHA-256 du certificat présenté : "
                + FormatFingerprint(*digest));
    } else {
        const std::string untrusted = tls.TrustFailure();
        if (!untrusted.empty())
            Fail("Le certificat du serveur FTP n'est pas reconnu (" + untrusted
                + ").\nEmpreinte SHA-256 : " + FormatFingerprint(*digest) + "\n" + TrustHint);
    }
    serverCertificate = *digest;
}

void FtpClient::ChangeDir(const std::string& folder)
{
    Command("CWD " + folder, { 200, 250 });
}

void FtpClient::Put(const std::string& localPath, const std::string& remoteName)
{
    if (!Connected())
        Fail("Not Connected.");
    if (HoldsLineBreakOrNul(remoteName))
        Fail(LineBreakInCommandText);

    UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        Fail(CannotOpenFileText(localPath, errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        Fail(CannotOpenFileText(localPath, errno));
    if (S_ISDIR(status.st_mode))
        Fail(CannotOpenFileText(localPath, EISDIR));

    FtpStream data = dataMode == Mode::Passive ? OpenPassiveDataConnection(remoteName)
                                               : OpenActiveDataConnection(remoteName);
    // STOR was accepted: from here on the server may hold a file of that name, empty
    // until the data comes, which a failure must not leave behind (FailRemoving).
    // Why the file could not go is either ours (the data connection's TLS or
    // certificate, the local file, a stall), which the server's reply does not
    // replace, or the server breaking the connection off, which its reply explains.
    std::string ownError = dataProtected ? SecureDataConnection(data) : std::string();
    std::string sendError;
    FtpStream::Status sent = FtpStream::Status::Failed;
    if (ownError.empty()) {
        sent = SendFile(file.get(), data, localPath, ownError);
        if (sent == FtpStream::Status::Ok && data.Tls() != nullptr)
            sent = data.EndTls(After(std::min(timeLimits.replyMs, BrokenTransferReplyMs)));
        if (sent == FtpStream::Status::Failed && ownError.empty()) {
            sendError = data.ErrorText();
            if (data.ErrorNumber() == ETIMEDOUT)
                ownError = sendError;
        }
    }
    // The end of the file is the end of the data connection.
    data.Close();

    if (!ownError.empty() || sent == FtpStream::Status::Failed) {
        // A server that broke the data connection off usually says why at once; one
        // that waited for more data ends the transfer now that ours is closed.
        FtpReply reply;
        std::string ignored;
        const bool replied
            = TryReadReply(reply, After(std::min(timeLimits.replyMs, BrokenTransferReplyMs)), ignored);
        const bool refused = replied && !IsOneOf(reply.code, { 225, 226, 250 });
        if (!ownError.empty())
            FailRemoving(remoteName, ownError, replied);
        FailRemoving(remoteName, refused ? reply.Text() : sendError, replied);
    }
    // A TLS data connection whose end the server did not confirm in time: its final
    // reply tells whether the file was stored.
    // 426 and 450 here mean the file was not stored: a failure like any other refusal.
    FtpReply reply;
    std::string errorText;
    if (!TryReadReply(reply, After(timeLimits.replyMs), errorText))
        FailRemoving(remoteName, errorText, false);
    if (!IsOneOf(reply.code, { 225, 226, 250 }))
        FailRemoving(remoteName, reply.Text(), true);
}

void FtpClient::FailRemoving(const std::string& remoteName, const std::string& text, bool finalReplyRead)
{
    const std::string quoted = "\"" + remoteName + "\"";
    if (!finalReplyRead)
        Fail(text + "\nLe fichier " + quoted + " est peut-être resté incomplet sur le serveur FTP.");
    const std::string command = "DELE " + remoteName + "\r\n";
    FtpReply reply;
    std::string errorText;
    if (controlConnection.SendAll(command.data(), command.size(), timeLimits.replyMs) != FtpStream::Status::Ok
        || !TryReadReply(reply, After(timeLimits.replyMs), errorText))
        Fail(text + "\nLe fichier " + quoted + " est peut-être resté incomplet sur le serveur FTP.");
    if (IsOneOf(reply.code, { 200, 250 }))
        Fail(text + "\nLe fichier incomplet " + quoted + " a été supprimé du serveur FTP.");
    Fail(text + "\nLe fichier incomplet " + quoted
        + " n'a pas pu être supprimé du serveur FTP : " + reply.Text());
}

bool FtpClient::TlsSessionsUsedUp() const
{
    return dataProtected && tlsSessions.Received() > 0 && tlsSessions.Empty();
}

FtpStream FtpClient::OpenActiveDataConnection(const std::string& remoteName)
{
    UniqueFd listener(::socket(localAddress.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        Fail(SocketErrorText(errno));
    sockaddr_storage bound = WithPort(localAddress, 0); // the system chooses
    socklen_t boundLength = sizeof bound;
    if (::bind(listener.get(), AsSockaddr(bound), LengthOf(bound)) != 0 || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), AsSockaddr(bound), &boundLength) != 0)
        Fail(SocketErrorText(errno));

    SendCommand(DataPortCommand(bound));
    const FtpReply portReply = ReadReply();
    // Typically a server that sees another address than ours in PORT (we are behind a
    // router); 522: a server that takes no active connection over this network protocol.
    if (portReply.code == 500 || portReply.code == 501 || portReply.code == 522)
        RefuseActive(portReply.Text());
    Expect(portReply, { 200 });

    SendCommand("STOR " + remoteName);
    FtpReply preliminary;
    std::string errorText;
    if (!TryReadReply(preliminary, After(timeLimits.replyMs), errorText)) {
        // Many servers answer STOR only once their connection to us is made.
        if (errorText == ReadTimeoutText)
            RefuseActive(errorText);
        Fail(errorText);
    }
    if (preliminary.code == 425)
        RefuseActive(preliminary.Text());
    Expect(preliminary, { 125, 150 });

    UniqueFd data = AcceptDataConnection(listener.get());
    if (!data.valid())
        RefuseActive(ReadTimeoutText);
    return FtpStream(std::move(data));
}

FtpStream FtpClient::OpenPassiveDataConnection(const std::string& remoteName)
{
    FtpStream data = ConnectToServer(AskPassivePort());
    Command("STOR " + remoteName, { 125, 150 });
    return data;
}

int FtpClient::AskPassivePort()
{
    if (!epsvRefused) {
        SendCommand("EPSV");
        const FtpReply reply = ReadReply();
        if (reply.code == 229) {
            const int port = ExtendedPassivePort(reply);
            if (port == 0)
                Fail("Réponse illisible du serveur FTP à EPSV : " + reply.Text());
            return port;
        }
        // A server that does not know EPSV or will not use it here; PASV may do.
        if (reply.code < 500 || reply.code > 599)
            Fail(reply.Text());
        epsvRefused = true;
    }
    const FtpReply reply = Command("PASV", { 227 });
    const int port = PassivePort(reply);
    if (port == 0)
        Fail("Réponse illisible du serveur FTP à PASV : " + reply.Text());
    return port;
}

FtpStream FtpClient::ConnectToServer(int port)
{
    // Always the address the control connection reached: a server cannot send the
    // picture elsewhere by naming another address.
    const sockaddr_storage target = WithPort(serverAddress, port);
    int error = 0;
    UniqueFd socket
        = ConnectTcpAddress(AsSockaddr(target), LengthOf(target), After(timeLimits.dataConnectionMs), error);
    if (!socket.valid())
        Fail(SocketErrorText(error));
    SetDataSocketOptions(socket.get());
    return FtpStream(std::move(socket));
}

std::string FtpClient::SecureDataConnection(FtpStream& data)
{
    std::string error;
    try {
        switch (data.StartTls(*tlsContext, serverName, tlsSessions, After(timeLimits.replyMs))) {
        case FtpStream::Status::Ok:
            break;
        case FtpStream::Status::Timeout:
            return ReadTimeoutText;
        case FtpStream::Status::Closed:
            return ClosedText;
        case FtpStream::Status::Failed:
            return data.ErrorText();
        }
    } catch (const Exception& setupFailure) {
        return setupFailure.what();
    }
    const std::optional<Sha256Digest> digest = data.Tls()->PeerCertificateDigest();
    if (!digest || *digest != serverCertificate)
        return "Le certificat présenté sur la connexion de données n'est pas celui du serveur FTP.";
    return {};
}

void FtpClient::OpenControlConnection(const std::string& host, int port)
{
    controlConnection = FtpStream(ConnectTcp(host, port, After(timeLimits.connectMs)));
    socklen_t localLength = sizeof localAddress;
    socklen_t serverLength = sizeof serverAddress;
    if (::getsockname(controlConnection.fd(), AsSockaddr(localAddress), &localLength) != 0
        || ::getpeername(controlConnection.fd(), AsSockaddr(serverAddress), &serverLength) != 0)
        Fail(SocketErrorText(errno));
}

void FtpClient::SendCommand(const std::string& line)
{
    if (!Connected())
        Fail("Not Connected.");
    if (HoldsLineBreakOrNul(line))
        Fail(LineBreakInCommandText);
    const std::string wire = line + "\r\n";
    FailUnless(controlConnection.SendAll(wire.data(), wire.size(), timeLimits.replyMs), controlConnection);
}

FtpReply FtpClient::Command(const std::string& line, std::initializer_list<int> accepted)
{
    SendCommand(line);
    FtpReply reply = ReadReply();
    Expect(reply, accepted);
    return reply;
}

void FtpClient::Expect(const FtpReply& reply, std::initializer_list<int> accepted)
{
    if (!IsOneOf(reply.code, accepted))
        Fail(reply.Text());
}

FtpReply FtpClient::ReadReply()
{
    FtpReply reply;
    std::string errorText;
    if (!TryReadReply(reply, After(timeLimits.replyMs), errorText))
        Fail(errorText);
    return reply;
}

bool FtpClient::TryReadReply(FtpReply& reply, Clock::time_point deadline, std::string& errorText)
{
    reply = FtpReply {};
    replyReader.StartReply();
    for (;;) {
        switch (replyReader.Next(reply)) {
        case FtpReplyReader::Status::Complete:
            return true;
        case FtpReplyReader::Status::TooLong:
            // Report what came, cut there.
            errorText = reply.Text();
            return false;
        case FtpReplyReader::Status::NeedMore:
            break;
        }

        switch (controlConnection.ReceiveSome(replyReader.Pending(), deadline)) {
        case FtpStream::Status::Ok:
            break;
        case FtpStream::Status::Timeout:
            errorText = ReadTimeoutText;
            return false;
        case FtpStream::Status::Closed:
            errorText = ClosedText;
            return false;
        case FtpStream::Status::Failed:
            errorText = controlConnection.ErrorText();
            return false;
        }
    }
}

UniqueFd FtpClient::AcceptDataConnection(int listener)
{
    const auto deadline = After(timeLimits.dataConnectionMs);
    for (;;) {
        const SocketWait wait = WaitFor(listener, POLLIN, deadline);
        if (wait == SocketWait::Timeout)
            return UniqueFd();
        if (wait == SocketWait::Error)
            Fail(SocketErrorText(errno));
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        UniqueFd data(::accept4(listener, AsSockaddr(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!data.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            Fail(SocketErrorText(errno));
        }
        // Whoever reaches the port first would get the picture: only the server may.
        if (SameHost(peer, serverAddress)) {
            SetDataSocketOptions(data.get());
            return data;
        }
    }
}

FtpStream::Status FtpClient::SendFile(
    int file, FtpStream& data, const std::string& localPath, std::string& localError)
{
    if (data.Tls() == nullptr) {
        bool unsupported = false;
        const FtpStream::Status sent = data.SendFile(file, timeLimits.dataStallMs, unsupported);
        if (!unsupported)
            return sent;
    }
    // Under TLS each chunk becomes records of at most 16 kB; a large chunk lets OpenSSL
    // fill the socket's buffer in few calls. Kept from one file to the next: a fresh
    // buffer costs its page faults on every picture.
    fileBuffer.resize(FileChunkBytes);
    for (;;) {
        const ssize_t length = ::read(file, fileBuffer.data(), fileBuffer.size());
        if (length == 0)
            return FtpStream::Status::Ok;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            localError = CannotOpenFileText(localPath, errno);
            return FtpStream::Status::Failed;
        }
        const FtpStream::Status status
            = data.SendAll(fileBuffer.data(), static_cast<std::size_t>(length), timeLimits.dataStallMs);
        if (status != FtpStream::Status::Ok)
            return status;
    }
}
