/*
 * Builds the command line of the server script from the options and has StartOnFreePort try it on
 * a port, keeping the port that answered. The checks come first, so that a missing precondition is
 * named instead of ending as a start that timed out. The process member is declared after the
 * folder member and so destroyed before it: the server has stopped when its files are removed.
 */
#include "ProftpdServer.h"

#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ProftpdServer::ProftpdServer(const ProftpdOptions& options)
{
    const std::string servers = UnpackedFtpServers();
    if (::geteuid() != 0)
        throw std::runtime_error("ProFTPD must be started as root (CI runs as root)");
    if (::access((servers + "/usr/sbin/proftpd").c_str(), X_OK) != 0 || ::getpwnam("ftp") == nullptr)
        throw std::runtime_error("ProFTPD is not unpacked in " + servers + " (scripts/setup.sh unpacks it)");
    ::chmod(folder.Path().c_str(), 0755);
    const std::string output = folder.File("output.txt");
    // Called once for each port tried, so the command line is built anew around the chosen port.
    port = StartOnFreePort("ProFTPD", options.address, options.port, output, [&](int chosen) {
        std::vector<std::string> argv = { "/bin/bash", TORVELLE_TESTDATA "/delivery/proftpd-run.sh", servers,
            folder.File("server"), std::to_string(chosen), "--address", options.address };
        if (!options.certificate.empty())
            argv.insert(argv.end(), { "--tls", options.certificate, options.key });
        if (!options.tlsProtocol.empty())
            argv.insert(argv.end(), { "--tls-protocol", options.tlsProtocol });
        if (options.maxStoreBytes != 0)
            argv.insert(argv.end(), { "--max-store", std::to_string(options.maxStoreBytes) });
        return process.Start(argv, output, options.address, chosen);
    });
}
