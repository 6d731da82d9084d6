/*
 * Runs command lines through the shell, reporting a failure to gtest or as an exception, and
 * quotes paths for them.
 */
#include "ShellCommand.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>

void RunCommand(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    ASSERT_EQ(status, 0) << "command failed: " << commandLine;
}

std::string CommandOutput(const std::string& commandLine)
{
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + commandLine);
    std::string output;
    std::array<char, 65536> buffer;
    std::size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), count);
    // The output is read to its end first: closing earlier could stop a program that is still
    // writing.
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + commandLine);
    return output;
}

std::string Quoted(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path) {
        // Nothing can be escaped inside single quotes, so they are closed, an escaped quote added
        // and new ones opened: a'b becomes 'a'\''b'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
