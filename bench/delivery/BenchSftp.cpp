// One SFTP delivery per iteration: connect, check the host key, log in, one file written
// under its temporary name and put in the place of the old one, close.
//
// scripts/bench-sftp.sh starts the server (OpenSSH's sshd) and sets:
//   TORVELLE_BENCH_SFTP_SERVER       "Serveur": 127.0.0.1:<port> (sshd, or the delaying relay)
//   TORVELLE_BENCH_SFTP_USER         "Identifiant"
//   TORVELLE_BENCH_SFTP_KEY          "Clé": the private key file
//   TORVELLE_BENCH_SFTP_FOLDER       "Dossier"
//   TORVELLE_BENCH_SFTP_KNOWN_HOSTS  the known-hosts file holding the server's key
#include "delivery/SendBySftp.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {
std::string Required(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        std::fprintf(stderr, "bench_sftp: %s is not set; run scripts/bench-sftp.sh\n", name);
        std::exit(2);
    }
    return value;
}

struct Setup {
    std::string base;
    SftpDestination destination;

    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "torvelle-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        base = pattern + "/";
        destination.server = Required("TORVELLE_BENCH_SFTP_SERVER");
        destination.user = Required("TORVELLE_BENCH_SFTP_USER");
        destination.keyFile = Required("TORVELLE_BENCH_SFTP_KEY");
        destination.folder = Required("TORVELLE_BENCH_SFTP_FOLDER");
        destination.knownHostsFile = Required("TORVELLE_BENCH_SFTP_KNOWN_HOSTS");
    }
    ~Setup() { std::filesystem::remove_all(base); }

    std::string File(std::size_t size)
    {
        const std::string name = "picture-" + std::to_string(size) + ".jpg";
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        std::ofstream(base + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return name;
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void BM_SendBySftp(benchmark::State& state, std::size_t size)
{
    Setup& setup = Shared();
    const std::string name = setup.File(size);
    for (auto _ : state)
        SendBySftp(setup.destination, setup.base, { name });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
} // namespace

BENCHMARK_CAPTURE(BM_SendBySftp, 100KB, 100 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendBySftp, 20MB, 20 * 1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
