/*
 * Plays a fixed list of steps as an FTP server on loopback, in a thread of its own, and records
 * what the client does. Run takes the steps in order: some send at once, others first read a
 * client line. A store step then moves a file over a passive connection if one is being listened
 * for, or else connects to the client's last PORT address. The received lines, files and stray
 * data gather in members, which are complete once Finish has joined the thread.
 */
#include "ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// No wait of the server lasts longer; a test that reaches it has failed anyway.
constexpr int SafetyMs = 5000;

// Also true when the peer has closed or the connection failed, so the recv that follows may return
// 0 or an error.
bool Readable(int fd, int ms)
{
    pollfd entry { fd, POLLIN, 0 };
    return ::poll(&entry, 1, ms) > 0;
}

// Loops because send may take part of the text. MSG_NOSIGNAL turns a closed connection into an
// error return instead of a SIGPIPE that would end the test program; the rest of the text is then
// dropped.
void SendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t count = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

// "220 Ready" becomes "220 Ready" plus CR LF. A text already ending in LF is kept, so a script can
// give its own line ends, and an empty one stays empty, so nothing is sent.
std::string WithLineEnd(const std::string& reply)
{
    return reply.empty() || reply.ends_with("\n") ? reply : reply + "\r\n";
}

// Connects from sourceAddress to the address given by a "PORT h1,h2,h3,h4,p1,p2" line.
int ConnectTo(const std::string& portLine, const char* sourceAddress, int receiveBufferBytes = 0)
{
    unsigned h[4], p[2];
    if (std::sscanf(portLine.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1])
        != 6)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because the receive window is agreed while the connection is made.
    if (receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in source {};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]);
    // The port comes as two bytes, high one first: "19,137" is 19 * 256 + 137 = 5001.
    target.sin_port = htons(static_cast<std::uint16_t>(p[0] * 256 + p[1]));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

// Sent without waiting for the client, as a greeting is.
ScriptedFtpServer::Step ScriptedFtpServer::Send(const std::string& reply)
{
    return { Step::Kind::Send, WithLineEnd(reply), {}, DataFrom::Server };
}

// Sent after one line has been read from the client, whatever that line says.
ScriptedFtpServer::Step ScriptedFtpServer::Answer(const std::string& reply)
{
    return { Step::Kind::Answer, WithLineEnd(reply), {}, DataFrom::Server };
}

// Reads one line, sends the preliminary reply, runs the data connection as from tells, then sends
// the final reply on the paths that reach it.
ScriptedFtpServer::Step ScriptedFtpServer::Store(
    const std::string& preliminary, const std::string& finalReply, DataFrom from)
{
    return { Step::Kind::Store, WithLineEnd(preliminary), WithLineEnd(finalReply), from };
}

ScriptedFtpServer::Step ScriptedFtpServer::CloseAfterLine()
{
    return { Step::Kind::CloseAfterLine, {}, {}, DataFrom::Server };
}

ScriptedFtpServer::Step ScriptedFtpServer::Hang()
{
    return { Step::Kind::Hang, {}, {}, DataFrom::Server };
}

// The reply is kept without a line end, which listenPassive adds after filling in the port fields.
ScriptedFtpServer::Step ScriptedFtpServer::Passive(const std::string& reply)
{
    return { Step::Kind::Passive, reply, {}, DataFrom::Server };
}

ScriptedFtpServer::Step ScriptedFtpServer::NextConnection()
{
    return { Step::Kind::NextConnection, {}, {}, DataFrom::Server };
}

ScriptedFtpServer::ScriptedFtpServer(std::vector<Step> script)
    : script(std::move(script))
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left 0 for the system to choose; getsockname then writes the chosen one into
    // address.
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 4) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe(stopPipe) != 0)
        throw std::runtime_error("scripted FTP server: cannot listen on loopback");
    port = ntohs(address.sin_port);
    // Started last, because run uses the listener, the pipe and the script. The socket already
    // listens, so a client may connect before the thread reaches its first wait.
    thread = std::thread([this] { run(); });
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    // The thread must have ended before the descriptors it uses are closed.
    Finish();
    ::close(listener);
    closePassive();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
}

// The byte wakes run if it still waits for a first client. Later waits do not look at the pipe, so
// after a connection the join lasts until the client closes, the script closes, or a wait runs
// out. A second call finds nothing to join and returns.
void ScriptedFtpServer::Finish()
{
    if (!thread.joinable())
        return;
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &stop, 1);
    thread.join();
}

void ScriptedFtpServer::run()
{
    // Waits for the client, or for Finish when the client never comes.
    pollfd waits[2] = { { listener, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
    // When both are ready the client is served, so a connection made just before Finish is still
    // played.
    if (::poll(waits, 2, SafetyMs) <= 0 || !(waits[0].revents & POLLIN))
        return;
    int control = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (control < 0)
        return;
    clientConnected = true;

    bool open = true;
    for (const Step& step : script) {
        if (step.kind == Step::Kind::NextConnection) {
            std::string line;
            // Reads on until the client closes or stays silent for SafetyMs, keeping its last
            // lines, such as a QUIT, in the record.
            while (readLine(control, line)) { }
            ::close(control);
            closePassive();
            // After a timeout, half a line may remain; it must not be joined to the first line of
            // the next connection.
            pending.clear();
            control
                = Readable(listener, SafetyMs) ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            if (control < 0)
                return;
            // A mark in the record that separates the lines of the two connections.
            lines.push_back("<next connection>");
            continue;
        }
        if (step.kind == Step::Kind::Send) {
            SendAll(control, step.reply);
            continue;
        }
        // Leaves open set, so the loop after the script goes on reading the client's lines without
        // answering them.
        if (step.kind == Step::Kind::Hang)
            break;
        std::string line;
        if (!readLine(control, line))
            break;
        if (step.kind == Step::Kind::CloseAfterLine) {
            // Skips the final reading, so the control connection closes right after this line.
            open = false;
            break;
        }
        if (step.kind == Step::Kind::Answer)
            SendAll(control, step.reply);
        else if (step.kind == Step::Kind::Passive)
            listenPassive(control, step);
        else
            store(control, step);
    }
    // Lines sent after the script's end are still recorded, and the client gets the chance to
    // close first, which sets clientClosed.
    if (open) {
        std::string line;
        while (readLine(control, line)) { }
    }
    ::close(control);
    closePassive();
}

void ScriptedFtpServer::listenPassive(int control, const Step& step)
{
    // A repeated Passive step replaces the listeners of the one before.
    closePassive();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    passiveListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(passiveListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(passiveListener, 4) != 0
        || ::getsockname(passiveListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted FTP server: no passive port");
    const int port = ntohs(address.sin_port);
    // The decoy: where a client that believed the address in a 227 reply would go.
    ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    // The address still holds the port given to the first listener, so the two differ in address
    // alone and a connection to the decoy shows which one the client used.
    decoyListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(decoyListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(decoyListener, 4) != 0)
        throw std::runtime_error("scripted FTP server: no decoy port");

    std::string reply = step.reply;
    // For port 5001, {port} becomes 5001, {p1} becomes 19 and {p2} becomes 137, as a 227 reply
    // writes it.
    const std::pair<std::string, int> fields[]
        = { { "{port}", port }, { "{p1}", port / 256 }, { "{p2}", port % 256 } };
    // Replaces repeated fields too; it ends because the digits put in never contain a field.
    for (const auto& [field, value] : fields)
        for (std::size_t at; (at = reply.find(field)) != std::string::npos;)
            reply.replace(at, field.size(), std::to_string(value));
    SendAll(control, WithLineEnd(reply));
}

int ScriptedFtpServer::acceptPassive()
{
    pollfd waits[2] = { { passiveListener, POLLIN, 0 }, { decoyListener, POLLIN, 0 } };
    if (::poll(waits, 2, SafetyMs) <= 0)
        return -1;
    // A connection to the decoy is counted and its bytes are kept apart from the stored files. The
    // -1 makes store return without a final reply.
    if (waits[1].revents & POLLIN) {
        ++decoyConnections;
        const int decoy = ::accept4(decoyListener, nullptr, nullptr, SOCK_CLOEXEC);
        intruderReceived += receiveAll(decoy);
        ::close(decoy);
        return -1;
    }
    return ::accept4(passiveListener, nullptr, nullptr, SOCK_CLOEXEC);
}

void ScriptedFtpServer::closePassive()
{
    if (passiveListener >= 0)
        ::close(passiveListener);
    if (decoyListener >= 0)
        ::close(decoyListener);
    // The -1 also tells store that no passive connection is expected, so it uses the PORT address
    // instead.
    passiveListener = decoyListener = -1;
}

// Returns one line without its CR LF and records it. Bytes after it stay in pending for the next
// call, as one recv may bring several lines or part of one.
bool ScriptedFtpServer::readLine(int control, std::string& line)
{
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            lines.push_back(line);
            return true;
        }
        // Silence returns false but leaves clientClosed unset, unlike a connection that ended.
        if (!Readable(control, SafetyMs))
            return false;
        char chunk[4096];
        const ssize_t count = ::recv(control, chunk, sizeof chunk, 0);
        if (count <= 0) {
            clientClosed = true;
            // Text cut off by the close is recorded with a mark, so a test can tell it from a full
            // line.
            if (!pending.empty())
                lines.push_back(pending + "<no CR LF>");
            pending.clear();
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
    }
}

// The sender marks the end of a file by closing the data connection; a silence of SafetyMs ends
// the reading too.
std::string ScriptedFtpServer::receiveAll(int data)
{
    std::string bytes;
    char chunk[65536];
    while (Readable(data, SafetyMs)) {
        const ssize_t count = ::recv(data, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
}

void ScriptedFtpServer::store(int control, const Step& step)
{
    // Run has just read this line, so it is the last one recorded. Five characters cover "STOR ",
    // so "STOR image.jpg" gives "image.jpg".
    const std::string storLine = lines.back();
    const std::string name = storLine.size() > 5 ? storLine.substr(5) : std::string();
    // The last PORT line wins, since a client may send a new one before each transfer.
    std::string portLine;
    for (const std::string& line : lines)
        if (line.starts_with("PORT "))
            portLine = line;

    SendAll(control, step.reply);
    // Passive mode takes precedence, and step.from plays no part in it. The listeners are closed
    // after one connection, so a later store needs a new Passive step or a PORT line.
    if (passiveListener >= 0) {
        const int data = acceptPassive();
        closePassive();
        if (data < 0)
            return;
        stored[name] = receiveAll(data);
        ::close(data);
        SendAll(control, step.finalReply);
        return;
    }
    if (step.from == DataFrom::IntruderThenServer || step.from == DataFrom::IntruderOnly) {
        const int intruder = ConnectTo(portLine, "127.0.0.2");
        if (intruder >= 0) {
            // The client should close this connection without sending anything.
            char byte;
            // Readable with no bytes means the client closed the connection, which sets
            // intruderDropped. Bytes received are kept as a leak to the wrong peer. A silence of
            // SafetyMs records neither.
            if (Readable(intruder, SafetyMs)) {
                const ssize_t count = ::recv(intruder, &byte, 1, 0);
                if (count > 0)
                    intruderReceived.append(1, byte).append(receiveAll(intruder));
                else
                    intruderDropped = true;
            }
            ::close(intruder);
        }
        // No final reply is sent, so the client is left waiting for a server connection that never
        // comes.
        if (step.from == DataFrom::IntruderOnly)
            return;
    }
    if (step.from == DataFrom::Nobody)
        return;

    // A server that stops reading soon stops the sender: keep its window small.
    const int data = ConnectTo(portLine, "127.0.0.1", step.from == DataFrom::ServerWithoutReading ? 4096 : 0);
    if (data < 0)
        return;
    if (step.from == DataFrom::ServerWithoutReading) {
        // Hold the connection unread until the client gives up and closes the control connection.
        Readable(control, SafetyMs);
        ::close(data);
        // Neither a stored file nor a final reply comes from this path.
        return;
    }
    if (step.from == DataFrom::ServerBreakingOff) {
        char chunk[1024];
        // Waits for some data first, so the reset falls within a transfer already begun.
        [[maybe_unused]] const ssize_t count = ::recv(data, chunk, sizeof chunk, 0);
        const linger abort { 1, 0 }; // close with a reset, as a server that gives up does
        ::setsockopt(data, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(data);
        SendAll(control, step.finalReply);
        return;
    }
    // The final reply follows the end of the data, so a client that has read it finds the whole
    // file taken.
    stored[name] = receiveAll(data);
    ::close(data);
    SendAll(control, step.finalReply);
}
