/*
 * Checks what vsftpd needs, then starts it through a bash script on a port that StartOnFreePort
 * settles, keeping its files and output in the scratch folder.
 */
#include "VsftpdServer.h"

#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

VsftpdServer::VsftpdServer(const VsftpdOptions& options)
{
    if (::geteuid() != 0)
        throw std::runtime_error("vsftpd must be started as root (CI runs as root)");
    // The "ftp" account is checked as well as the program, since the sessions run under it.
    if (::access("/usr/sbin/vsftpd", X_OK) != 0 || ::getpwnam("ftp") == nullptr)
        throw std::runtime_error("vsftpd is not installed (scripts/setup.sh installs it)");
    // vsftpd's sessions run as "ftp" inside the folder: it must be able to walk into it.
    ::chmod(folder.Path().c_str(), 0755);
    const std::string output = folder.File("output.txt");
    // The command line is built inside the callback because it contains the port, known only once
    // one is chosen.
    port = StartOnFreePort("vsftpd", options.address, options.port, output, [&](int chosen) {
        std::vector<std::string> argv = { "/bin/bash", TORVELLE_TESTDATA "/delivery/vsftpd-run.sh",
            folder.File("server"), std::to_string(chosen), "--address", options.address };
        if (!options.certificate.empty())
            argv.insert(argv.end(), { "--tls", options.certificate, options.key });
        if (!options.password.empty())
            argv.insert(argv.end(), { "--password", options.password });
        return process.Start(argv, output, options.address, chosen);
    });
}
