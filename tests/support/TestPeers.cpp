#include "TestPeers.h"

#include "ShellCommand.h"

#include <exception>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int UnusedLoopbackPort()
{
    // Bind a port, then let it go: nothing listens on it afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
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
