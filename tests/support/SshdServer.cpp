/*
 * Runs an sshd as a child process for tests and hands out what a client needs to log in to it. The
 * constructor prepares the account and its site folder, then calls Start, which forks, runs the
 * script through bash and watches the log and the port until the server answers. The rest hangs on
 * pid: Stop and KillSessions act only while it is above zero, and it goes back to -1 once the
 * child has been reaped. The host key path settled in the constructor serves both KnownHostsLine
 * and Fingerprint.
 */
#include "SshdServer.h"

#include "ShellCommand.h"

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int StartMs = 10000;
constexpr int Attempts = 3; // another free port when one was taken meanwhile
const std::string Script = TORVELLE_TESTDATA "/delivery/sshd-run.sh";
const std::string AccountScript = TORVELLE_TESTDATA "/delivery/sftp-account.sh";

// Binds to port 0, which the zeroed address holds, so that the kernel picks a free port, then
// reads the choice back with getsockname. The probe is closed before the number is returned, so
// nothing reserves the port: another process may bind it first, hence the constructor's repeated
// attempts.
int FreeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    if (!bound)
        throw std::runtime_error("sshd: no free port on loopback");
    return ntohs(address.sin_port);
}

// Whether an SSH server on 127.0.0.1:port sends its identification ("SSH-") within ms.
bool Identifies(int port, int ms)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool identified = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry { fd, POLLIN, 0 };
        // Four bytes and a terminating zero, so that the array can be compared as a C string.
        char banner[5] = {};
        // poll bounds the wait for the first byte; MSG_WAITALL keeps recv from stopping at a part
        // of the four when they arrive in pieces.
        identified = ::poll(&entry, 1, ms) > 0 && ::recv(fd, banner, 4, MSG_WAITALL) == 4
            && std::string(banner) == "SSH-";
    }
    ::close(fd);
    return identified;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the sshd that writes log has said that it listens on port.
bool ListensOnPort(const std::string& log, int port)
{
    // The blank and the full stop delimit the number: for 2222, " port 2222." matches but " port
    // 22220." does not.
    return FileText(log).find(" port " + std::to_string(port) + ".") != std::string::npos;
}

std::string FirstLine(const std::string& text)
{
    // Without a newline, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

// The processes whose parent is `parent`.
std::vector<pid_t> Children(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = ::readdir(proc)) {
        // atoi gives 0 for names that do not begin with a number, such as "self", so these entries
        // drop out.
        const pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0)
            continue;
        // A process may end between the listing and this read; the text is then empty, holds no
        // parenthesis and is skipped.
        const std::string stat = FileText("/proc/" + std::string(entry->d_name) + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // For "812 (a) b) S 640 ..." the last parenthesis is the one after b, so the rest reads as
        // state S and parent 640.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            children.push_back(candidate);
    }
    ::closedir(proc);
    return children;
}
} // namespace

SshdServer::SshdServer(const SshdOptions& options)
{
    if (::geteuid() != 0)
        throw std::runtime_error("sshd must be started as root (CI runs as root)");
    if (::access("/usr/sbin/sshd", X_OK) != 0)
        throw std::runtime_error("sshd is not installed (scripts/setup.sh installs openssh-server)");
    std::istringstream account(CommandOutput("/bin/bash " + Quoted(AccountScript)));
    std::string passwordFile;
    // The script's output is taken as two words: the account name, then the path of its password
    // file.
    if (!(account >> user >> passwordFile))
        throw std::runtime_error("sftp-account.sh did not name the test account");
    password = FileText(passwordFile);
    const passwd* entry = ::getpwnam(user.c_str());
    if (entry == nullptr || password.empty())
        throw std::runtime_error("the SFTP test account " + user + " is missing");
    uid = entry->pw_uid;
    gid = entry->pw_gid;

    // The account's sessions walk into the folder to reach the site.
    ::chmod(folder.Path().c_str(), 0755);
    ::mkdir(Site().c_str(), 0755);
    if (::chown(Site().c_str(), uid, gid) != 0)
        throw std::runtime_error("sshd: cannot hand the site folder to " + user);

    // The script gets the same "server" folder as an argument, so the default path lies inside it.
    // With several keys given, the first one stands for the server in KnownHostsLine and
    // Fingerprint.
    hostKey = options.hostKeys.empty() ? folder.File("server/host_ed25519") : options.hostKeys.front();
    // A port the caller fixed gets a single attempt, since trying again would only meet the same
    // port.
    const int attempts = options.port == 0 ? Attempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (Start(options))
            return;
    throw std::runtime_error("sshd did not start; see " + folder.File("sshd.log"));
}

SshdServer::~SshdServer()
{
    Stop();
}

bool SshdServer::Start(const SshdOptions& options)
{
    port = options.port != 0 ? options.port : FreeLoopbackPort();
    const std::string serverFolder = folder.File("server");
    const std::string log = folder.File("sshd.log");
    const std::string portText = std::to_string(port);
    // argv holds bare pointers, so the strings behind them are named variables or belong to
    // options, and live until execv. All of it, the log path included, is built before the fork
    // because the child may not allocate memory.
    std::vector<const char*> argv = { "/bin/bash", Script.c_str(), serverFolder.c_str(), portText.c_str() };
    for (const std::string& key : options.hostKeys)
        argv.insert(argv.end(), { "--host-key", key.c_str() });
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("sshd: cannot fork");
    if (pid == 0) {
        // Only async-signal-safe calls here. The server ends with this process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after prctl; a changed parent number
        // shows that it had already ended before.
        if (::getppid() != parent)
            ::_exit(1);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG makes this a check without waiting. It also reaps an ended child, whose number
        // the system may then reuse, so pid is cleared to keep Stop from signalling a stranger.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        // The server on the port must be this one: another test's server may have taken
        // the port between the probe and this sshd's bind (which then fails and ends it),
        // and its banner would look the same. sshd says so when it listens.
        if (ListensOnPort(log, port) && Identifies(port, 1000))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Neither the next attempt nor the constructor's exception may leave this child behind: the
    // destructor does not run for an object whose constructor throws.
    Stop();
    return false;
}

void SshdServer::Stop()
{
    if (pid <= 0)
        return;
    // Sessions go first, while they can still be found: once sshd has ended, its children get
    // another parent and Children(pid) no longer lists them.
    KillSessions();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string SshdServer::Server() const
{
    return "127.0.0.1:" + std::to_string(port);
}

std::string SshdServer::KnownHostsLine(bool hashed) const
{
    // The public key file's "type base64 comment", under the name OpenSSH records.
    std::istringstream publicKey(FileText(hostKey + ".pub"));
    std::string type;
    std::string base64;
    publicKey >> type >> base64;
    const std::string plain = "[127.0.0.1]:" + std::to_string(port) + " " + type + " " + base64 + "\n";
    if (!hashed)
        return plain;
    const std::string file = folder.File("to-hash");
    // The temporary stream is closed at the end of this statement, so the line is in the file
    // before ssh-keygen opens it. With -H ssh-keygen rewrites the file in place, which is why the
    // result is read back from the same path.
    std::ofstream(file, std::ios::binary) << plain;
    RunCommand("ssh-keygen -q -H -f " + Quoted(file) + " >/dev/null 2>&1");
    return FileText(file);
}

std::string SshdServer::Fingerprint() const
{
    // "256 SHA256:... comment (ED25519)"
    std::istringstream line(CommandOutput("ssh-keygen -l -E sha256 -f " + Quoted(hostKey + ".pub")));
    std::string bits;
    std::string fingerprint;
    line >> bits >> fingerprint;
    return fingerprint;
}

std::string SshdServer::Log() const
{
    return FileText(folder.File("sshd.log"));
}

void SshdServer::Authorize(const std::string& publicKeyFile) const
{
    // Opened for appending, so keys authorized earlier stay valid.
    std::ofstream(folder.File("server/authorized_keys"), std::ios::binary | std::ios::app)
        << FirstLine(FileText(publicKeyFile)) << "\n";
}

void SshdServer::KillSessions() const
{
    if (pid <= 0)
        return;
    // Depth first: a connection's monitor and the session it runs as the account.
    std::vector<pid_t> pending = Children(pid);
    // The whole tree is collected before the first kill, because the children of a killed process
    // change parent and would be missed. If pid 100 has child 101 and that one has child 102, this
    // ends as 101, 102; 100 itself is never added.
    std::vector<pid_t> all;
    while (!pending.empty()) {
        const pid_t next = pending.back();
        pending.pop_back();
        all.push_back(next);
        for (const pid_t child : Children(next))
            pending.push_back(child);
    }
    for (const pid_t process : all)
        ::kill(process, SIGKILL);
}

// The passphrase is passed with -N even when empty, as ssh-keygen would otherwise ask for one. It
// also asks before overwriting, so path should not exist yet.
void MakeSshKey(const std::string& path, const std::string& type, const std::string& passphrase)
{
    RunCommand(
        "ssh-keygen -q -t " + type + " -N " + Quoted(passphrase) + " -C torvelle-test -f " + Quoted(path));
}
