/*
 * Runs command lines through the shell, with paths quoted as single literal words.
 */
#include "ShellCommand.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace imagingtest {
void RunCommand(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    ASSERT_EQ(status, 0) << "command failed: " << commandLine;
}

std::string Quoted(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path) {
        // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
} // namespace imagingtest
