// The same delivery as bench_sftp's, made with libssh (0.10 in Debian 12) in place of
// libssh2: the measure behind the choice of libssh2 (docs/delivery.md). libssh 0.10 writes
// an SFTP file one request at a time, waiting for each answer. Built when libssh-dev is
// installed; scripts/bench-sftp.sh runs it when it is there, with bench_sftp's settings.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {
// The largest write OpenSSH's server takes from libssh 0.10 in one request here.
constexpr std::size_t RequestBytes = 64 * 1024;

// A missing setting ends the whole program with status 2, since a delivery cannot be made without
// it.
std::string Required(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        std::fprintf(stderr, "bench_libssh_sftp: %s is not set; run scripts/bench-sftp.sh\n", name);
        std::exit(2);
    }
    return value;
}

// Turns a failed step into an exception that names the step and carries the session's last libssh
// error, so it has to run before another call on the session can replace that text.
void Check(bool ok, ssh_session session, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + ssh_get_error(session));
}

void Deliver(const std::string& localPath, const std::string& name)
{
    const std::string server = Required("TORVELLE_BENCH_SFTP_SERVER");
    const std::string host = server.substr(0, server.rfind(':'));
    const int port = std::stoi(server.substr(server.rfind(':') + 1));
    const std::string folder = Required("TORVELLE_BENCH_SFTP_FOLDER");
    ssh_session session = ssh_new();
    // Keeps ssh_connect from reading the OpenSSH configuration files, so that the settings below
    // shape the connection. The option takes a pointer to the value.
    const bool noConfig = false;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, Required("TORVELLE_BENCH_SFTP_USER").c_str());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, Required("TORVELLE_BENCH_SFTP_KNOWN_HOSTS").c_str());
    Check(ssh_connect(session) == SSH_OK, session, "connect");
    // Comes before the login: an unknown or changed host key stops the delivery just as an error
    // does.
    Check(ssh_session_is_known_server(session) == SSH_KNOWN_HOSTS_OK, session, "host key");
    ssh_key key = nullptr;
    // Neither a passphrase nor a callback to ask for one is given, so the key file must be
    // unencrypted.
    Check(ssh_pki_import_privkey_file(
              Required("TORVELLE_BENCH_SFTP_KEY").c_str(), nullptr, nullptr, nullptr, &key)
            == SSH_OK,
        session, "key");
    Check(ssh_userauth_publickey(session, nullptr, key) == SSH_AUTH_SUCCESS, session, "login");
    ssh_key_free(key);
    sftp_session sftp = sftp_new(session);
    Check(sftp != nullptr && sftp_init(sftp) == SSH_OK, session, "sftp");
    const std::string target = folder + "/" + name;
    const std::string temporary = folder + "/." + name + ".tmp";
    sftp_file file = sftp_open(sftp, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(file != nullptr, session, "open");
    std::ifstream local(localPath, std::ios::binary);
    std::string buffer(RequestBytes, '\0');
    // The last, short read fails the stream yet leaves a count, so it is still written: 102400
    // bytes go as 65536 and 36864, then a count of 0 ends the loop.
    while (local.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || local.gcount() > 0) {
        const std::size_t length = static_cast<std::size_t>(local.gcount());
        Check(sftp_write(file, buffer.data(), length) == static_cast<ssize_t>(length), session, "write");
    }
    Check(sftp_close(file) == SSH_OK, session, "close");
    // The result goes unchecked because a first delivery finds no old file. The removal comes
    // before the rename, as a plain SFTP version 3 rename fails when the target exists.
    sftp_unlink(sftp, target.c_str());
    Check(sftp_rename(sftp, temporary.c_str(), target.c_str()) == SSH_OK, session, "rename");
    // The SFTP session lives on a channel of the SSH session, so it is freed first.
    sftp_free(sftp);
    ssh_disconnect(session);
    ssh_free(session);
}

void BM_LibsshSftp(benchmark::State& state, std::size_t size)
{
    const std::string base
        = std::filesystem::temp_directory_path() / ("torvelle-libssh-" + std::to_string(::getpid()));
    const std::string name = "picture-" + std::to_string(size) + ".jpg";
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // first delivery reads it.
    std::ofstream(base, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    for (auto _ : state)
        Deliver(base, name);
    std::filesystem::remove(base);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
} // namespace

// Wall-clock time, because a delivery spends much of its time waiting for the server, which this
// process's CPU time leaves out.
BENCHMARK_CAPTURE(BM_LibsshSftp, 100KB, 100 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibsshSftp, 20MB, 20 * 1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
