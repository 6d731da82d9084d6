#include "delivery/FtpClient.h"

#include "delivery/ActiveModeRefused.h"
#include "delivery/DeliveryErrors.h"
#include "delivery/FtpPassiveReply.h"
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
      "dans le réglage \"Empreinte\" (section [FTP] de torvelle.ini).";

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

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

enum class Wait { Ready, Timeout, Error };

// Waits until fd is ready for events or the deadline passes; errno is set on Error.
Wait WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0)
            return Wait::Ready;
        if (ready == 0)
            return Wait::Timeout;
        if (errno != EINTR)
            return Wait::Error;
    }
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
    const Wait wait = WaitFor(socket, POLLOUT, deadline);
    if (wait == Wait::Timeout)
        return ETIMEDOUT;
    if (wait == Wait::Error)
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
    port_ = port;
}

void FtpClient::Disconnect()
{
    control_.Close();
    tlsSessions_.reset();
    received_.clear();
    dataProtected_ = false;
    epsvRefused_ = false;
}

std::string FtpClient::passiveKey(const std::string& host) const
{
    return host + '\n' + std::to_string(port_);
}

bool FtpClient::RemembersPassive(const std::string& host) const
{
    return passiveServers_.count(passiveKey(host)) != 0;
}

bool FtpClient::RememberPassive(const std::string& host)
{
    return passiveServers_.insert(passiveKey(host)).second;
}

void FtpClient::fail(const std::string& text)
{
    Disconnect();
    throw Exception(text);
}

void FtpClient::refuseActive(const std::string& text)
{
    Disconnect();
    throw ActiveModeRefused(text);
}

void FtpClient::failUnless(FtpStream::Status status, const FtpStream& stream)
{
    switch (status) {
    case FtpStream::Status::Ok:
        return;
    case FtpStream::Status::Timeout:
        fail(ReadTimeoutText);
    case FtpStream::Status::Closed:
        fail(ClosedText);
    case FtpStream::Status::Failed:
        fail(stream.ErrorText());
    }
}

void FtpClient::Connect(const std::string& host, const std::string& user, const std::string& password)
{
    Disconnect();
    if (HoldsLineBreakOrNul(host) || HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password))
        fail(LineBreakInCommandText);
    host_ = host;
    openControlConnection(host);
    expect(readReply(), { 220 });
    if (tls_.enabled)
        startTls(host);
    const FtpReply login = command("USER " + user, { 230, 331 });
    if (login.code == 331)
        command("PASS " + password, { 230 });
    if (tls_.enabled) {
        command("PBSZ 0", { 200 });
        command("PROT P", { 200 });
        dataProtected_ = true;
    }
    command("TYPE I", { 200 });
}

void FtpClient::startTls(const std::string& host)
{
    sendCommand("AUTH TLS");
    const FtpReply reply = readReply();
    // Never go on in the clear: the user asked for encryption.
    if (reply.code != 234)
        fail("Le serveur FTP refuse le chiffrement (AUTH TLS) : " + reply.Text());
    if (!received_.empty())
        fail("Le serveur FTP a envoyé des données en clair avant le début du chiffrement.");

    try {
        if (!tlsContext_)
            tlsContext_ = std::make_unique<TlsContext>();
        if (!tls_.pinned)
            tlsContext_->LoadSystemAuthorities();
    } catch (const Exception& error) {
        fail(error.what());
    }
    failUnless(control_.StartTls(*tlsContext_, host, tlsSessions_, After(timeouts_.replyMs)), control_);

    // Checked before anything of the user's is sent.
    const TlsConnection& tls = *control_.Tls();
    const std::optional<Sha256Digest> digest = tls.PeerCertificateDigest();
    if (!digest)
        fail("Le serveur FTP n'a présenté aucun certificat.");
    if (tls_.pinned) {
        if (*digest != *tls_.pinned)
            fail("Le certificat du serveur FTP ne correspond pas à l'empreinte attendue (réglage "
                 "\"Empreinte\").\nEmpreinte SHA-256 du certificat présenté : "
                + FormatFingerprint(*digest));
    } else {
        const std::string untrusted = tls.TrustFailure();
        if (!untrusted.empty())
            fail("Le certificat du serveur FTP n'est pas reconnu (" + untrusted
                + ").\nEmpreinte SHA-256 : " + FormatFingerprint(*digest) + "\n" + TrustHint);
    }
    serverCertificate_ = *digest;
}

void FtpClient::ChangeDir(const std::string& folder)
{
    command("CWD " + folder, { 200, 250 });
}

void FtpClient::Put(const std::string& localPath, const std::string& remoteName)
{
    if (!Connected())
        fail("Not Connected.");
    if (HoldsLineBreakOrNul(remoteName))
        fail(LineBreakInCommandText);

    UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        fail(CannotOpenFileText(localPath, errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        fail(CannotOpenFileText(localPath, errno));
    if (S_ISDIR(status.st_mode))
        fail(CannotOpenFileText(localPath, EISDIR));

    FtpStream data = mode_ == Mode::Passive ? openPassiveDataConnection(remoteName)
                                            : openActiveDataConnection(remoteName);
    if (dataProtected_)
        secureDataConnection(data);

    FtpStream::Status sent = sendFile(file.get(), data, localPath);
    if (sent == FtpStream::Status::Ok && data.Tls() != nullptr)
        sent = data.EndTls(After(std::min(timeouts_.replyMs, BrokenTransferReplyMs)));
    const std::string sendError = data.ErrorText();
    const int sendErrno = data.ErrorNumber();
    // The end of the file is the end of the data connection.
    data.Close();

    if (sent == FtpStream::Status::Failed) {
        if (sendErrno == ETIMEDOUT)
            fail(sendError);
        // A server that broke the data connection off usually says why at once.
        FtpReply reply;
        std::string ignored;
        if (tryReadReply(reply, After(std::min(timeouts_.replyMs, BrokenTransferReplyMs)), ignored)
            && !IsOneOf(reply.code, { 225, 226, 250 }))
            fail(reply.Text());
        fail(sendError);
    }
    // A TLS data connection whose end the server did not confirm in time: its final
    // reply tells whether the file was stored.
    // 426 and 450 here mean the file was not stored: a failure like any other refusal.
    expect(readReply(), { 225, 226, 250 });
}

FtpStream FtpClient::openActiveDataConnection(const std::string& remoteName)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        fail(SocketErrorText(errno));
    sockaddr_in bound = localAddress_;
    bound.sin_port = 0; // the system chooses
    socklen_t boundLength = sizeof bound;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0
        || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        fail(SocketErrorText(errno));

    const std::uint32_t address = ntohl(bound.sin_addr.s_addr);
    const unsigned port = ntohs(bound.sin_port);
    sendCommand("PORT " + std::to_string((address >> 24) & 0xFF) + ","
        + std::to_string((address >> 16) & 0xFF) + "," + std::to_string((address >> 8) & 0xFF) + ","
        + std::to_string(address & 0xFF) + "," + std::to_string(port / 256) + ","
        + std::to_string(port % 256));
    const FtpReply portReply = readReply();
    // Typically a server that sees another address than ours in PORT (we are behind a router).
    if (portReply.code == 500 || portReply.code == 501)
        refuseActive(portReply.Text());
    expect(portReply, { 200 });

    sendCommand("STOR " + remoteName);
    FtpReply preliminary;
    std::string errorText;
    if (!tryReadReply(preliminary, After(timeouts_.replyMs), errorText)) {
        // Many servers answer STOR only once their connection to us is made.
        if (errorText == ReadTimeoutText)
            refuseActive(errorText);
        fail(errorText);
    }
    if (preliminary.code == 425)
        refuseActive(preliminary.Text());
    expect(preliminary, { 125, 150 });

    UniqueFd data = acceptDataConnection(listener.get());
    if (!data.valid())
        refuseActive(ReadTimeoutText);
    return FtpStream(std::move(data));
}

FtpStream FtpClient::openPassiveDataConnection(const std::string& remoteName)
{
    FtpStream data = connectToServer(askPassivePort());
    command("STOR " + remoteName, { 125, 150 });
    return data;
}

int FtpClient::askPassivePort()
{
    if (!epsvRefused_) {
        sendCommand("EPSV");
        const FtpReply reply = readReply();
        if (reply.code == 229) {
            const int port = ExtendedPassivePort(reply);
            if (port == 0)
                fail("Réponse illisible du serveur FTP à EPSV : " + reply.Text());
            return port;
        }
        // A server that does not know EPSV or will not use it here; PASV may do.
        if (reply.code < 500 || reply.code > 599)
            fail(reply.Text());
        epsvRefused_ = true;
    }
    const FtpReply reply = command("PASV", { 227 });
    const int port = PassivePort(reply);
    if (port == 0)
        fail("Réponse illisible du serveur FTP à PASV : " + reply.Text());
    return port;
}

FtpStream FtpClient::connectToServer(int port)
{
    // Always the address the control connection reached: a server cannot send the
    // picture elsewhere by naming another address.
    sockaddr_in target = serverAddress_;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        fail(SocketErrorText(errno));
    const int error = ConnectBefore(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target,
        After(timeouts_.dataConnectionMs));
    if (error != 0)
        fail(SocketErrorText(error));
    SetNoDelay(socket.get());
    return FtpStream(std::move(socket));
}

void FtpClient::secureDataConnection(FtpStream& data)
{
    failUnless(data.StartTls(*tlsContext_, host_, tlsSessions_, After(timeouts_.replyMs)), data);
    const std::optional<Sha256Digest> digest = data.Tls()->PeerCertificateDigest();
    if (!digest || *digest != serverCertificate_)
        fail("Le certificat présenté sur la connexion de données n'est pas celui du serveur FTP.");
}

void FtpClient::openControlConnection(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET; // PORT carries an IPv4 address only
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (resolved != 0)
        fail(ResolverErrorText(resolved));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    const auto deadline = After(timeouts_.connectMs);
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
            control_ = FtpStream(std::move(socket));
            break;
        }
        lastError = error;
        if (error == ETIMEDOUT)
            break;
    }
    if (!control_.valid())
        fail(SocketErrorText(lastError));

    SetNoDelay(control_.fd());
    socklen_t localLength = sizeof localAddress_;
    socklen_t serverLength = sizeof serverAddress_;
    if (::getsockname(control_.fd(), reinterpret_cast<sockaddr*>(&localAddress_), &localLength) != 0
        || ::getpeername(control_.fd(), reinterpret_cast<sockaddr*>(&serverAddress_), &serverLength) != 0)
        fail(SocketErrorText(errno));
}

void FtpClient::sendCommand(const std::string& line)
{
    if (!Connected())
        fail("Not Connected.");
    if (HoldsLineBreakOrNul(line))
        fail(LineBreakInCommandText);
    const std::string wire = line + "\r\n";
    failUnless(control_.SendAll(wire.data(), wire.size(), timeouts_.replyMs), control_);
}

FtpReply FtpClient::command(const std::string& line, std::initializer_list<int> accepted)
{
    sendCommand(line);
    FtpReply reply = readReply();
    expect(reply, accepted);
    return reply;
}

void FtpClient::expect(const FtpReply& reply, std::initializer_list<int> accepted)
{
    if (!IsOneOf(reply.code, accepted))
        fail(reply.Text());
}

FtpReply FtpClient::readReply()
{
    FtpReply reply;
    std::string errorText;
    if (!tryReadReply(reply, After(timeouts_.replyMs), errorText))
        fail(errorText);
    return reply;
}

bool FtpClient::tryReadReply(FtpReply& reply, Clock::time_point deadline, std::string& errorText)
{
    reply = FtpReply {};
    std::string line;
    for (;;) {
        const ReadStatus status = tryReadLine(line, deadline);
        switch (status) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Timeout:
            errorText = ReadTimeoutText;
            return false;
        case ReadStatus::Closed:
            errorText = ClosedText;
            return false;
        case ReadStatus::SocketError:
            errorText = lastErrorText_;
            return false;
        case ReadStatus::TooLong:
            // line holds the start of the overlong line: report what came, cut there.
            if (reply.lines.empty())
                reply.code = ParseReplyCode(line);
            reply.lines.push_back(line);
            errorText = reply.Text();
            return false;
        }

        if (reply.lines.empty()) {
            reply.code = ParseReplyCode(line);
            reply.lines.push_back(line);
            const bool continues = reply.code != 0 && line.size() > 3 && line[3] == '-';
            if (!continues)
                return true;
        } else {
            reply.lines.push_back(line);
            const bool last = ParseReplyCode(line) == reply.code && (line.size() == 3 || line[3] == ' ');
            if (last)
                return true;
        }
        if (reply.lines.size() >= MaxReplyLines) {
            errorText = reply.Text();
            return false;
        }
    }
}

FtpClient::ReadStatus FtpClient::tryReadLine(std::string& line, Clock::time_point deadline)
{
    for (;;) {
        const std::size_t end = received_.find('\n');
        const std::size_t available = end == std::string::npos ? received_.size() : end;
        // One byte more for a CR before the LF.
        if (available > MaxReplyLineBytes + 1) {
            line = received_.substr(0, MaxReplyLineBytes);
            return ReadStatus::TooLong;
        }
        if (end != std::string::npos) {
            line.assign(received_, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            received_.erase(0, end + 1);
            return ReadStatus::Ok;
        }

        switch (control_.ReceiveSome(received_, deadline)) {
        case FtpStream::Status::Ok:
            break;
        case FtpStream::Status::Timeout:
            return ReadStatus::Timeout;
        case FtpStream::Status::Closed:
            return ReadStatus::Closed;
        case FtpStream::Status::Failed:
            lastErrorText_ = control_.ErrorText();
            return ReadStatus::SocketError;
        }
    }
}

UniqueFd FtpClient::acceptDataConnection(int listener)
{
    const auto deadline = After(timeouts_.dataConnectionMs);
    for (;;) {
        const Wait wait = WaitFor(listener, POLLIN, deadline);
        if (wait == Wait::Timeout)
            return UniqueFd();
        if (wait == Wait::Error)
            fail(SocketErrorText(errno));
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        UniqueFd data(
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!data.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            fail(SocketErrorText(errno));
        }
        // Whoever reaches the port first would get the picture: only the server may.
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == serverAddress_.sin_addr.s_addr) {
            SetNoDelay(data.get());
            return data;
        }
    }
}

FtpStream::Status FtpClient::sendFile(int file, FtpStream& data, const std::string& localPath)
{
    std::vector<char> buffer(FileChunkBytes);
    for (;;) {
        const ssize_t length = ::read(file, buffer.data(), buffer.size());
        if (length == 0)
            return FtpStream::Status::Ok;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            fail(CannotOpenFileText(localPath, errno));
        }
        const FtpStream::Status status
            = data.SendAll(buffer.data(), static_cast<std::size_t>(length), timeouts_.dataStallMs);
        if (status != FtpStream::Status::Ok)
            return status;
    }
}
