/*
 * Checks for root, the unpacked program and the account ftp, then runs the server script through
 * StartOnFreePort, which calls back with each port to try. The log and the server's files lie in
 * the scratch folder, which outlives the process because it is declared before it.
 */
#include "PureFtpdServer.h"

#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

PureFtpdServer::PureFtpdServer(const PureFtpdOptions& options)
{
    const std::string servers = UnpackedFtpServers();
    if (::geteuid() != 0)
        throw std::runtime_error("Pure-FTPd must be started as root (CI runs as root)");
    if (::access((servers + "/usr/sbin/pure-ftpd").c_str(), X_OK) != 0 || ::getpwnam("ftp") == nullptr)
        throw std::runtime_error(
            "Pure-FTPd is not unpacked in " + servers + " (scripts/setup.sh unpacks it)");
    ::chmod(folder.Path().c_str(), 0755);
    const std::string output = folder.File("output.txt");
    port = StartOnFreePort("Pure-FTPd", options.address, options.port, output, [&](int chosen) {
        std::vector<std::string> argv = { "/bin/bash", TORVELLE_TESTDATA "/delivery/pureftpd-run.sh", servers,
            folder.File("server"), std::to_string(chosen), "--address", options.address };
        // The certificate alone decides: without one the key is not passed on and no TLS option is
        // given.
        if (!options.certificate.empty())
            argv.insert(argv.end(), { "--tls", options.certificate, options.key });
        return process.Start(argv, output, options.address, chosen);
    });
}
