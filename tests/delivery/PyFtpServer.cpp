/*
 * Runs the Python FTP server script as a child process for as long as the object lives. The
 * constructor connects two pipes to the child, starts it and waits for the port number it prints.
 * The destructor closes the child's input, asks it to end and waits for it.
 */
#include "PyFtpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The longest wait, in milliseconds, for each byte of the port line, not for the whole start.
constexpr int StartMs = 10000;
}

PyFtpServer::PyFtpServer(const std::string& scriptPath, const std::string& homeFolder,
    const std::string& user, const std::string& password, const std::vector<std::string>& options)
{
    // The server's standard input is a pipe we hold: when this process ends, however it
    // ends, the server sees the end of its input and stops.
    int output[2];
    int input[2];
    // Close-on-exec keeps the child from inheriting our ends. If it held input[1] itself, it would
    // never see the end of its input. The copies made by adddup2 stay open in the child.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pyftpdlib: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<const char*> argv = { "/usr/bin/python3", scriptPath.c_str(), homeFolder.c_str(),
        user.c_str(), password.c_str(), "--exit-with-stdin" };
    for (const std::string& option : options)
        argv.push_back(option.c_str());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const int spawned
        = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    stdinOfServer_ = input[1];
    if (spawned != 0) {
        ::close(output[0]);
        throw std::runtime_error("pyftpdlib: cannot start /usr/bin/python3");
    }

    // The server prints its port once it listens.
    std::string line;
    char byte = 0;
    pollfd entry { output[0], POLLIN, 0 };
    // Byte by byte up to the line end; a timeout, or the child closing its output, also ends the
    // loop.
    while (byte != '\n' && ::poll(&entry, 1, StartMs) > 0 && ::read(output[0], &byte, 1) == 1)
        line += byte;
    ::close(output[0]);
    // An empty or non-numeric line makes stoi throw. The destructor does not run for an object
    // whose constructor throws, so the child is stopped and reaped here.
    try {
        port_ = std::stoi(line);
    } catch (const std::exception&) {
        ::close(stdinOfServer_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("pyftpdlib did not start (is python3-pyftpdlib installed?)");
    }
}

// Waiting after the signal reaps the child, so no zombie process stays behind.
PyFtpServer::~PyFtpServer()
{
    ::close(stdinOfServer_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}
