#include "delivery/FtpClient.h"

#include "delivery/ActiveModeRefused.h"
#include "delivery/DeliveryErrors.h"
#include "delivery/FtpPassiveReply.h"
#include "delivery/SocketWait.h"
#include "delivery/TlsConnection.h"
#include "delivery/TlsContext.h"
#include "platform/Exception.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* ReadTimeoutText = "Read Timeout";
constexpr const char* ClosedText = "Connection Closed Gracefully.";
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

void SetNoDelay(int fd)
{
    // Commands and replies are small and strictly alternate; send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Connects a non-blocking socket to address before the deadline; 0 or the errno.
int ConnectBefore(int socket, const sockaddr* address, socklen_t length, Clock::time_point deadline)
{
    if (::connect(socket, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    const SocketWait wait = WaitFor(socket, POLLOUT, deadline);
    if (wait == SocketWait::Timeout)
        return ETIMEDOUT;
    if (wait == SocketWait::Error)
        return errno;
    int connectError = 0;
    socklen_t size = sizeof connectError;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &connectError, &size) != 0)
        return errno;
    return connectError;
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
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
    tlsSessions.reset();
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

void FtpClient::Connect(const std::string& host, const std::string& user, const std::string& password)
{
    Disconnect();
    if (HoldsLineBreakOrNul(host) || HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password))
        Fail(LineBreakInCommandText);
    serverName = host;
    OpenControlConnection(host);
    Expect(ReadReply(), { 220 });
    if (tlsSettings.enabled)
        SecureControlConnection(host);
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
    if (dataProtected)
        SecureDataConnection(data);

    FtpStream::Status sent = SendFile(file.get(), data, localPath);
    if (sent == FtpStream::Status::Ok && data.Tls() != nullptr)
        sent = data.EndTls(After(std::min(timeLimits.replyMs, BrokenTransferReplyMs)));
    const std::string sendError = data.ErrorText();
    const int sendErrno = data.ErrorNumber();
    // The end of the file is the end of the data connection.
    data.Close();

    if (sent == FtpStream::Status::Failed) {
        if (sendErrno == ETIMEDOUT)
            Fail(sendError);
        // A server that broke the data connection off usually says why at once.
        FtpReply reply;
        std::string ignored;
        if (TryReadReply(reply, After(std::min(timeLimits.replyMs, BrokenTransferReplyMs)), ignored)
            && !IsOneOf(reply.code, { 225, 226, 250 }))
            Fail(reply.Text());
        Fail(sendError);
    }
    // A TLS data connection whose end the server did not confirm in time: its final
    // reply tells whether the file was stored.
    // 426 and 450 here mean the file was not stored: a failure like any other refusal.
    Expect(ReadReply(), { 225, 226, 250 });
}

FtpStream FtpClient::OpenActiveDataConnection(const std::string& remoteName)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        Fail(SocketErrorText(errno));
    sockaddr_in bound = localAddress;
    bound.sin_port = 0; // the system chooses
    socklen_t boundLength = sizeof bound;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0
        || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        Fail(SocketErrorText(errno));

    const std::uint32_t address = ntohl(bound.sin_addr.s_addr);
    const unsigned port = ntohs(bound.sin_port);
    SendCommand("PORT " + std::to_string((address >> 24) & 0xFF) + ","
        + std::to_string((address >> 16) & 0xFF) + "," + std::to_string((address >> 8) & 0xFF) + ","
        + std::to_string(address & 0xFF) + "," + std::to_string(port / 256) + ","
        + std::to_string(port % 256));
    const FtpReply portReply = ReadReply();
    // Typically a server that sees another address than ours in PORT (we are behind a router).
    if (portReply.code == 500 || portReply.code == 501)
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
    sockaddr_in target = serverAddress;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        Fail(SocketErrorText(errno));
    const int error = ConnectBefore(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target,
        After(timeLimits.dataConnectionMs));
    if (error != 0)
        Fail(SocketErrorText(error));
    SetNoDelay(socket.get());
    return FtpStream(std::move(socket));
}

void FtpClient::SecureDataConnection(FtpStream& data)
{
    FailUnless(data.StartTls(*tlsContext, serverName, tlsSessions, After(timeLimits.replyMs)), data);
    const std::optional<Sha256Digest> digest = data.Tls()->PeerCertificateDigest();
    if (!digest || *digest != serverCertificate)
        Fail("Le certificat présenté sur la connexion de données n'est pas celui du serveur FTP.");
}

void FtpClient::OpenControlConnection(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET; // PORT carries an IPv4 address only
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(serverPort).c_str(), &hints, &found);
    if (resolved != 0)
        Fail(ResolverErrorText(resolved));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    const auto deadline = After(timeLimits.connectMs);
    int lastError = ECONNREFUSED;
    for (const addrinfo* candidate = addresses.get(); candidate != nullptr; candidate = candidate->ai_next) {
        UniqueFd socket(::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
            candidate->ai_protocol));
        if (!socket.valid()) {
            lastError = errno;
            continue;
        }
        const int error = ConnectBefore(socket.get(), candidate->ai_addr, candidate->ai_addrlen, deadline);
        if (error == 0) {
            controlConnection = FtpStream(std::move(socket));
            break;
        }
        lastError = error;
        if (error == ETIMEDOUT)
            break;
    }
    if (!controlConnection.valid())
        Fail(SocketErrorText(lastError));

    SetNoDelay(controlConnection.fd());
    socklen_t localLength = sizeof localAddress;
    socklen_t serverLength = sizeof serverAddress;
    if (::getsockname(controlConnection.fd(), reinterpret_cast<sockaddr*>(&localAddress), &localLength) != 0
        || ::getpeername(controlConnection.fd(), reinterpret_cast<sockaddr*>(&serverAddress), &serverLength)
            != 0)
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
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        UniqueFd data(
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!data.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            Fail(SocketErrorText(errno));
        }
        // Whoever reaches the port first would get the picture: only the server may.
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == serverAddress.sin_addr.s_addr) {
            SetNoDelay(data.get());
            return data;
        }
    }
}

FtpStream::Status FtpClient::SendFile(int file, FtpStream& data, const std::string& localPath)
{
    std::vector<char> buffer(FileChunkBytes);
    for (;;) {
        const ssize_t length = ::read(file, buffer.data(), buffer.size());
        if (length == 0)
            return FtpStream::Status::Ok;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            Fail(CannotOpenFileText(localPath, errno));
        }
        const FtpStream::Status status
            = data.SendAll(buffer.data(), static_cast<std::size_t>(length), timeLimits.dataStallMs);
        if (status != FtpStream::Status::Ok)
            return status;
    }
}
