#include "TestPeers.h"

#include "ClosedPort.h"
#include "ShellCommand.h"

#include <deque>
#include <exception>
#include <gtest/gtest.h>

int UnusedLoopbackPort()
{
    // A port let go after use could be given to another test's server while this test
    // still counts on its refusal: each is kept, one descriptor a call.
    static std::deque<ClosedPort> held;
    return held.emplace_back().Port();
}

PnmPicture DecodeWithDjpeg(const QString& path)
{
    // Through the shell rather than QProcess, whose way of starting a
    // process qemu-user refuses: the run tests also run on other processors.
    std::string output;
    try {
        output = CommandOutput("djpeg -pnm " + Quoted(path.toStdString()));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "djpeg refused " << path.toStdString() << " (its reason above): " << error.what();
        return {};
    }
    PnmPicture picture = ParsePnm(output, "djpeg's output for " + path.toStdString());
    // The program writes colour pictures only; a grey one is a fault.
    if (picture.channels == 1) {
        ADD_FAILURE() << "djpeg gave no colour picture for " << path.toStdString();
        return {};
    }
    return picture;
}
