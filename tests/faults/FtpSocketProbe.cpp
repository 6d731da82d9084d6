// Deliveries of one picture to a real pyftpdlib server, for the
// fault-injection script inject-ftp-sockets.sh:
//
//   fault_probe_ftp COUNT active|passive
//
// makes COUNT deliveries in a row through the real FTP client, each of a
// picture of its own, and counts the program's open descriptors (/proc/self/fd)
// before the first and after the last. A delivery counts as stored only when
// the server's file is then that picture, byte for byte; one that raised no
// error without storing it is "unconfirmed" (a failure passed off as success).
// Prints on standard output "deliveries COUNT stored S failed F unconfirmed
// U", then "descriptors before B after A", then each distinct error text once
// as "error (N times): text" (a line break inside a text shown as " / "), as
// the program's handler would show them. Exit status 0 (the script judges), 2
// when the server or the picture cannot be set up.

#include "PyFtpServer.h"
#include "delivery/FtpClient.h"
#include "delivery/SendByFtp.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace {
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The picture of delivery `number`: its number in every byte pattern, so that
// the file of another delivery never passes for it.
QByteArray Picture(int number)
{
    QByteArray bytes(20000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + number * 13 + (i >> 8) * number) & 0xFF);
    return bytes;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the server's file holds the picture: the server writes it out as the
// transfer ends, so it is given a little while (no more than 5 s) to get there.
bool ServerHolds(const std::string& path, const QByteArray& picture)
{
    const std::string expected(picture.constData(), static_cast<std::size_t>(picture.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (FileBytes(path) == expected)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    const std::string serverFile = server.Root() + "image.jpg";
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
    int storedCount = 0;
    int unconfirmed = 0;
    std::map<std::string, int> errors;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = Picture(i);
        if (!picture.open(QIODevice::WriteOnly | QIODevice::Truncate) || picture.write(bytes) != bytes.size())
            return 2;
        picture.close();
        std::filesystem::remove(serverFile);
        try {
            SendByFtp(ftp, destination, baseFolder, { "image.jpg" });
        } catch (const Exception& error) {
            ++errors[error.what()];
            continue;
        }
        if (ServerHolds(serverFile, bytes))
            ++storedCount;
        else
            ++unconfirmed;
    }
    ftp.Disconnect();
    const int after = OpenDescriptors();

    std::printf("deliveries %d stored %d failed %d unconfirmed %d\n", count, storedCount,
        count - storedCount - unconfirmed, unconfirmed);
    std::printf("descriptors before %d after %d\n", before, after);
    for (const auto& [text, times] : errors) {
        std::string oneLine;
        for (const char c : text)
            oneLine += c == '\n' ? std::string(" / ") : std::string(1, c);
        std::printf("error (%d times): %s\n", times, oneLine.c_str());
    }
    return 0;
}
