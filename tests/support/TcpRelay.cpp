/*
 * Runs the Python relay script as a child process and talks to it over two pipes. The constructor
 * spawns it and reads the port from the first line of its output; WaitUntilHeld reads a later line
 * from the same pipe, so the order of the lines matters. Stop closes both pipes and reaps the
 * child, for the destructor as well as for a constructor that fails.
 */
#include "TcpRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr int StartMs = 10000;

// A line from fd, without waiting more than ms for any byte of it.
std::string ReadLine(int fd, int ms)
{
    std::string line;
    char byte = 0;
    pollfd entry { fd, POLLIN, 0 };
    // The limit starts anew for each byte. A timeout, end of file or error ends the loop, and the
    // caller gets what was read so far, possibly nothing.
    while (byte != '\n' && ::poll(&entry, 1, ms) > 0 && ::read(fd, &byte, 1) == 1)
        line += byte;
    return line;
}
} // namespace

TcpRelay::TcpRelay(int targetPort, const TcpRelayOptions& options)
{
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("tcp-relay: no pipe");
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        throw std::runtime_error("tcp-relay: no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipes are close-on-exec, but the copies dup2 makes are not, so the relay keeps just
    // these two ends.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    const std::string script = TORVELLE_TESTDATA "/delivery/tcp-relay.py";
    const std::string target = std::to_string(targetPort);
    const std::string delay = std::to_string(options.delayMs);
    const std::string stall
        = options.stallAfterBytes ? std::to_string(*options.stallAfterBytes) : std::string();
    const std::string stalledConnection = std::to_string(options.stalledConnection);
    std::vector<const char*> argv = { "/usr/bin/python3", script.c_str(), target.c_str(), "--delay-ms",
        delay.c_str(), "--exit-with-stdin" };
    if (options.stallAfterBytes)
        argv.insert(
            argv.end(), { "--stall-after", stall.c_str(), "--stall-connection", stalledConnection.c_str() });
    argv.push_back(nullptr);
    const int spawned
        = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    // The parent keeps the write end open without writing to it: the system closes it when this
    // process ends, and the relay, given --exit-with-stdin, sees its input end.
    stdinOfRelay = input[1];
    outputOfRelay = output[0];
    if (spawned != 0) {
        pid = -1;
        Stop();
        throw std::runtime_error("tcp-relay: cannot start /usr/bin/python3");
    }

    // The relay prints its port once it listens.
    const std::string line = ReadLine(outputOfRelay, StartMs);
    try {
        // stoi throws on an empty or non-numeric line, which covers both a timeout and a relay
        // that ended early.
        port = std::stoi(line);
    } catch (const std::exception&) {
        Stop();
        throw std::runtime_error("tcp-relay.py did not start");
    }
}

TcpRelay::~TcpRelay()
{
    Stop();
}

bool TcpRelay::WaitUntilHeld(int ms)
{
    // The line can be read from the pipe only once, so a success is remembered and later calls
    // return at once.
    if (!held)
        held = ReadLine(outputOfRelay, ms) == "held\n";
    return held;
}

void TcpRelay::Stop()
{
    ::close(stdinOfRelay);
    ::close(outputOfRelay);
    stdinOfRelay = outputOfRelay = -1;
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}
