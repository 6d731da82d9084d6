// Deliveries of one picture to a real pyftpdlib server, for the
// fault-injection script inject-ftp-sockets.sh:
//
//   fault_probe_ftp COUNT active|passive
//
// makes COUNT deliveries in a row through the real FTP client and counts the
// program's open descriptors (/proc/self/fd) before the first and after the
// last. Prints on standard output "deliveries COUNT stored S failed F", then
// "descriptors before B after A", then each distinct error text once as
// "error (N times): text" (a line break inside a text shown as " / "), as the
// program's handler would show them. Exit status 0 (the script judges), 2
// when the server or the picture cannot be set up.

#include "PyFtpServer.h"
#include "delivery/FtpClient.h"
#include "delivery/SendByFtp.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "active") != 0 && std::strcmp(argv[2], "passive") != 0)) {
        std::fprintf(stderr, "usage: fault_probe_ftp COUNT active|passive\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const PyFtpServer server;
    QTemporaryDir base;
    QFile picture(base.filePath(QStringLiteral("image.jpg")));
    if (!picture.open(QIODevice::WriteOnly) || picture.write(QByteArray(20000, 'j')) != 20000)
        return 2;
    picture.close();

    FtpClient ftp;
    ftp.setPort(server.Port());
    FtpDestination destination;
    destination.server = "127.0.0.1";
    destination.user = server.User();
    destination.password = server.Password();
    destination.folder = "/";
    destination.passive = std::strcmp(argv[2], "passive") == 0;
    const std::string baseFolder = QDir(base.path()).absolutePath().toStdString() + "/";

    const int before = OpenDescriptors();
    int stored = 0;
    std::map<std::string, int> errors;
    for (int i = 0; i < count; ++i) {
        try {
            SendByFtp(ftp, destination, baseFolder, { "image.jpg" });
            ++stored;
        } catch (const Exception& error) {
            ++errors[error.what()];
        }
    }
    ftp.Disconnect();
    const int after = OpenDescriptors();

    std::printf("deliveries %d stored %d failed %d\n", count, stored, count - stored);
    std::printf("descriptors before %d after %d\n", before, after);
    for (const auto& [text, times] : errors) {
        std::string oneLine;
        for (const char c : text)
            oneLine += c == '\n' ? std::string(" / ") : std::string(1, c);
        std::printf("error (%d times): %s\n", times, oneLine.c_str());
    }
    return 0;
}
