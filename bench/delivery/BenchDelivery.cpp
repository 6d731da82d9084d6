// One delivery per iteration: connect, log in, TYPE I, CWD, one file, close; 20 ms
// untimed between two.
//
// The server is the one on TORVELLE_BENCH_FTP_PORT, as scripts/bench-ftp.sh starts it,
// or else a pyftpdlib server of its own (user and password "bench"). The script also
// sets, for its other servers:
//   TORVELLE_BENCH_FTP_MODE         active (the default), passive, or ftps (passive under TLS)
//   TORVELLE_BENCH_FTP_USER         and TORVELLE_BENCH_FTP_PASSWORD ("bench" by default)
//   TORVELLE_BENCH_FTP_FOLDER       the folder on the server ("ours" by default)
//   TORVELLE_BENCH_FTP_FINGERPRINT  the SHA-256 fingerprint of the server's certificate
#include "PyFtpServer.h"
#include "delivery/SendByFtp.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// Untimed, between two deliveries.
constexpr auto ServerSettleTime = std::chrono::milliseconds(20);

std::string Setting(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : otherwise;
}

struct Setup {
    std::string base;
    std::string home;
    std::unique_ptr<PyFtpServer> ownServer;
    int port = 0;
    FtpDestination destination;
    // One client for all the deliveries, as the program keeps one for a whole run.
    FtpClient ftp;

    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "torvelle-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        base = pattern + "/";
        std::filesystem::create_directories(base + "home/ours");
        if (const char* port_text = std::getenv("TORVELLE_BENCH_FTP_PORT")) {
            port = std::atoi(port_text);
        } else {
            home = base + "home/";
            ownServer = std::make_unique<PyFtpServer>(
                PyFtpOptions { .user = "bench", .password = "bench", .root = home });
            port = ownServer->Port();
        }
        const std::string mode = Setting("TORVELLE_BENCH_FTP_MODE", "active");
        destination = { "127.0.0.1", Setting("TORVELLE_BENCH_FTP_USER", "bench"),
            Setting("TORVELLE_BENCH_FTP_PASSWORD", "bench"), Setting("TORVELLE_BENCH_FTP_FOLDER", "ours") };
        destination.passive = mode != "active";
        destination.tls = mode == "ftps";
        destination.fingerprint = Setting("TORVELLE_BENCH_FTP_FINGERPRINT", "");
        ftp.setPort(port);
    }
    ~Setup()
    {
        ownServer.reset();
        std::filesystem::remove_all(base);
    }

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

void BM_SendByFtp(benchmark::State& state, std::size_t size)
{
    Setup& setup = Shared();
    const std::string name = setup.File(size);
    for (auto _ : state) {
        SendByFtp(setup.ftp, setup.destination, setup.base, { name });
        // The program delivers at its ticks, never back to back: the server ends the
        // previous connection (pyftpdlib's thread, vsftpd's and ProFTPD's process)
        // before the next one, as it does between two curl runs while curl starts.
        state.PauseTiming();
        std::this_thread::sleep_for(ServerSettleTime);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
} // namespace

BENCHMARK_CAPTURE(BM_SendByFtp, 100KB, 100 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendByFtp, 20MB, 20 * 1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
