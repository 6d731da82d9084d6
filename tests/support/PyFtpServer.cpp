/*
 * Spawns the Python server with two pipes, one for its standard input and one for its output, and
 * reads from the latter the port it chose. ListensAt then confirms that the spawned process itself
 * holds that port. Every failure after the pipes are made is cleaned up on the spot, since a
 * constructor that throws gets no destructor call.
 */
#include "PyFtpServer.h"

#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr int StartMs = 10000;
}

PyFtpServer::PyFtpServer(const PyFtpOptions& options)
    : root(options.root)
    , user(options.user)
    , password(options.password)
{
    if (root.empty())
        root = ownRoot.emplace().Folder();

    // The server's standard input is a pipe we hold: when this process ends, however it
    // ends, the server sees the end of its input and stops.
    int output[2];
    int input[2];
    // Close-on-exec matters for the write end of the input pipe: a child inheriting it would keep
    // the pipe open, and the server would never see the end of its input.
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pyftpdlib: no pipe");
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        throw std::runtime_error("pyftpdlib: no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies that dup2 makes do not carry close-on-exec, so just these two ends reach the
    // server.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    const std::string script = TORVELLE_TESTDATA "/delivery/ftpserver.py";
    // The argument list holds bare pointers, so the number texts need names that live until the
    // spawn.
    const std::string portText = std::to_string(options.port);
    const std::string passivePort = std::to_string(options.passivePort);
    const std::string announcedPassivePort = std::to_string(options.announcedPassivePort);
    std::vector<const char*> argv
        = { "/usr/bin/python3", script.c_str(), root.c_str(), user.c_str(), password.c_str(), "--address",
              options.address.c_str(), "--port", portText.c_str(), "--exit-with-stdin" };
    if (options.activeMode == PyFtpOptions::ActiveMode::Refused)
        argv.push_back("--refuse-port");
    if (options.passivePort != 0)
        argv.insert(argv.end(),
            { "--passive-port", passivePort.c_str(), "--announced-passive-port",
                announcedPassivePort.c_str() });
    argv.push_back(nullptr);
    const int spawned
        = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    stdinOfServer = input[1];
    if (spawned != 0) {
        pid = -1;
        ::close(output[0]);
        ::close(stdinOfServer);
        throw std::runtime_error("pyftpdlib: cannot start /usr/bin/python3");
    }

    // The server prints its port once it listens, and nothing when it cannot.
    std::string line;
    char byte = 0;
    pollfd entry { output[0], POLLIN, 0 };
    // Reads byte by byte up to the newline. A server that exits ends the loop as the read gives 0,
    // and one that stays silent ends it after StartMs.
    while (byte != '\n' && ::poll(&entry, 1, StartMs) > 0 && ::read(output[0], &byte, 1) == 1)
        line += byte;
    ::close(output[0]);
    // An empty or non-numeric line makes stoi throw; the newline after a number is ignored.
    try {
        port = std::stoi(line);
    } catch (const std::exception&) {
        Stop();
        throw std::runtime_error("pyftpdlib did not start on " + options.address + " port " + portText
            + " (is python3-pyftpdlib installed?)");
    }
    if (!ListensAt(pid, options.address, port)) {
        Stop();
        throw std::runtime_error("pyftpdlib printed port " + line.substr(0, line.size() - 1) + " at "
            + options.address + " but does not listen there");
    }
}

PyFtpServer::~PyFtpServer()
{
    Stop();
}

// Runs once for an object, from the failing constructor or from the destructor. Waiting for the
// child leaves no zombie behind.
void PyFtpServer::Stop()
{
    ::close(stdinOfServer);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}
