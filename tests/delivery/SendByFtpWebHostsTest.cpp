// SendByFtp against the servers that web hosts run, started by the tests as root:
// ProFTPD with mod_tls at its defaults (TLS required, every data connection resuming
// the control connection's TLS session), Pure-FTPd with TLS required, vsftpd requiring
// session reuse; a transfer that a real server breaks off after STOR; a server on
// another port and over IPv6.
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ProftpdServer.h"
#include "PureFtpdServer.h"
#include "PyFtpServer.h"
#include "ScratchFolder.h"
#include "ScriptedFtpServer.h"
#include "ShellCommand.h"
#include "TestCertificate.h"
#include "VsftpdServer.h"
#include "delivery/SendByFtp.h"
#include "delivery/ServerText.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A server started for one case: where to log in and where its uploads land. The
// server lives as long as this.
struct WebHost {
    std::shared_ptr<void> server;
    int port = 0;
    std::string user;
    std::string password;
    std::string folder; // sent with CWD (ProFTPD refuses an empty one)
    std::string uploads; // on disk, ending with "/"
};

template <class Server> WebHost HostOf(std::shared_ptr<Server> server)
{
    // The user's folder is the root of what it sees.
    return { server, server->Port(), Server::User(), Server::Password(), "/", server->Uploads() };
}

WebHost HostOf(std::shared_ptr<VsftpdServer> server)
{
    return { server, server->Port(), "anonymous", "torvelle@", "pub", server->Uploads() };
}

class SendByFtpWebHosts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = std::make_unique<ScratchFolder>();
        selfSigned = TestCertificate::SelfSigned(certificates->Folder());
    }

    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override { ftp.setTimeouts({ 5000, 5000, 5000, 5000 }); }

    std::string Send(const WebHost& host, const std::vector<std::string>& names)
    {
        destination.user = host.user;
        destination.password = host.password;
        destination.folder = host.folder;
        return ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), names); });
    }

    static WebHost Proftpd(const ProftpdOptions& options)
    {
        ProftpdOptions tls = options;
        tls.certificate = selfSigned.certificate;
        tls.key = selfSigned.key;
        return HostOf(std::make_shared<ProftpdServer>(tls));
    }

    static WebHost PureFtpd(const std::string& address = "127.0.0.1")
    {
        return HostOf(std::make_shared<PureFtpdServer>(PureFtpdOptions {
            .certificate = selfSigned.certificate, .key = selfSigned.key, .address = address }));
    }

    static WebHost Vsftpd()
    {
        return HostOf(std::make_shared<VsftpdServer>(
            VsftpdOptions { .certificate = selfSigned.certificate, .key = selfSigned.key }));
    }

    static inline std::unique_ptr<ScratchFolder> certificates;
    static inline TestCertificate selfSigned;

    ScratchFolder base;
    FtpClient ftp;
    FtpDestination destination { "127.0.0.1", "", "", "" };
};

struct ModeCase {
    const char* what;
    bool passive;
};
const ModeCase Modes[] = { { "passive", true }, { "active", false } };

std::string Numbered(const char* prefix, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s_%04d.jpg", prefix, number);
    return name;
}
} // namespace

TEST_F(SendByFtpWebHosts, EachServerReceivesNumberedPairsOverFtpsByteForByte)
{
    const struct {
        const char* what;
        std::function<WebHost()> start;
    } servers[] = {
        { "ProFTPD at its defaults (TLS 1.3)", [] { return Proftpd({}); } },
        { "ProFTPD with TLS 1.2 only", [] { return Proftpd({ .tlsProtocol = "TLSv1.2" }); } },
        { "Pure-FTPd", [] { return PureFtpd(); } },
        { "vsftpd", [] { return Vsftpd(); } },
    };
    destination.tls = true;
    destination.fingerprint = selfSigned.fingerprint;
    unsigned seed = 100;
    for (const auto& server : servers) {
        SCOPED_TRACE(server.what);
        const WebHost host = server.start();
        ftp.setPort(host.port);
        for (const ModeCase& mode : Modes) {
            SCOPED_TRACE(mode.what);
            destination.passive = mode.passive;
            // As a run publishes: the current picture alone, then each stored pair in
            // one connection, two data connections resuming the control connection's
            // session.
            for (int number = 1; number <= 3; ++number) {
                const std::string picture = BinaryPicture(60000 + 1000 * number, ++seed);
                const std::string thumbnail = BinaryPicture(3000 + number, ++seed);
                WriteByteString(base.Folder() + "image.jpg", picture);
                WriteByteString(base.Folder() + Numbered("image", number), picture);
                WriteByteString(base.Folder() + Numbered("vimage", number), thumbnail);
                EXPECT_EQ(Send(host, { "image.jpg" }), "<no error>");
                EXPECT_EQ(
                    Send(host, { Numbered("image", number), Numbered("vimage", number) }), "<no error>");
                EXPECT_TRUE(ReadByteString(host.uploads + "image.jpg") == picture);
                EXPECT_TRUE(ReadByteString(host.uploads + Numbered("image", number)) == picture);
                EXPECT_TRUE(ReadByteString(host.uploads + Numbered("vimage", number)) == thumbnail);
            }
        }
    }
}

TEST_F(SendByFtpWebHosts, MoreFilesThanTheServerGaveTls13SessionsAllArrive)
{
    // ProFTPD gives two TLS 1.3 sessions at the login, each good for one data
    // connection, and none on a data connection.
    const WebHost host = Proftpd({ .tlsProtocol = "TLSv1.3" });
    ftp.setPort(host.port);
    destination.tls = true;
    destination.fingerprint = selfSigned.fingerprint;
    destination.passive = true;
    std::vector<std::string> names;
    for (int number = 1; number <= 5; ++number) {
        names.push_back(Numbered("image", number));
        WriteByteString(base.Folder() + names.back(), BinaryPicture(20000 + number, 200 + number));
    }
    EXPECT_EQ(Send(host, names), "<no error>");
    for (const std::string& name : names)
        EXPECT_TRUE(ReadByteString(host.uploads + name) == ReadByteString(base.Folder() + name)) << name;
}

TEST_F(SendByFtpWebHosts, AnUploadTheServerBreaksOffAfterStorLeavesNoFileOfThatName)
{
    // ProFTPD keeps what it received of an upload it broke off for its size.
    constexpr std::size_t MaxStoreBytes = 64 * 1024;
    const std::string small = BinaryPicture(MaxStoreBytes / 2, 300);
    const std::string large = BinaryPicture(MaxStoreBytes * 8, 301);
    WriteByteString(base.Folder() + "vimage_0009.jpg", small);
    WriteByteString(base.Folder() + "image_0009.jpg", large);
    for (const bool tls : { false, true }) {
        SCOPED_TRACE(tls ? "TLS" : "in the clear");
        ProftpdOptions options { .maxStoreBytes = MaxStoreBytes };
        if (tls) {
            options.certificate = selfSigned.certificate;
            options.key = selfSigned.key;
        }
        const WebHost host = HostOf(std::make_shared<ProftpdServer>(options));
        ftp.setPort(host.port);
        destination.tls = tls;
        destination.fingerprint = selfSigned.fingerprint;
        for (const ModeCase& mode : Modes) {
            SCOPED_TRACE(mode.what);
            destination.passive = mode.passive;
            // A whole picture of that name was there before, the server's user's: better
            // none than a broken one.
            WriteByteString(host.uploads + "image_0009.jpg", small);
            const passwd* serverUser = ::getpwnam("ftp");
            ASSERT_NE(serverUser, nullptr);
            ASSERT_EQ(
                ::chown((host.uploads + "image_0009.jpg").c_str(), serverUser->pw_uid, serverUser->pw_gid),
                0);

            const std::string error = Send(host, { "vimage_0009.jpg", "image_0009.jpg" });
            EXPECT_TRUE(
                error.ends_with("\nLe fichier incomplet \"image_0009.jpg\" a été supprimé du serveur FTP."))
                << error;
            EXPECT_FALSE(std::filesystem::exists(host.uploads + "image_0009.jpg"));
            EXPECT_TRUE(ReadByteString(host.uploads + "vimage_0009.jpg") == small);
        }
    }
}

TEST_F(SendByFtpWebHosts, HostPortAndIpv6AddressesReachTheServer)
{
    ScratchFolder home;
    std::filesystem::create_directory(home.Folder() + "pub");
    PyFtpServer onIpv4({ .root = home.Folder() });
    PyFtpServer onIpv6({ .address = "::1", .root = home.Folder() });
    const WebHost pyIpv4 { nullptr, onIpv4.Port(), onIpv4.User(), onIpv4.Password(), "pub",
        home.Folder() + "pub/" };
    const WebHost pyIpv6 { nullptr, onIpv6.Port(), onIpv6.User(), onIpv6.Password(), "pub",
        home.Folder() + "pub/" };
    const WebHost proftpdIpv6 = Proftpd({ .address = "::1" });
    const WebHost pureFtpdIpv6 = PureFtpd("::1");

    const struct {
        const char* server; // the setting, "{port}" replaced by the server's port
        const WebHost& host;
        bool tls;
        int clientPort; // the client's own port, used when the setting names none
    } cases[] = {
        { "127.0.0.1:{port}", pyIpv4, false, FtpClient::DefaultPort },
        { "localhost:{port}", pyIpv4, false, FtpClient::DefaultPort },
        { "[::1]:{port}", pyIpv6, false, FtpClient::DefaultPort },
        { "[::1]", pyIpv6, false, pyIpv6.port },
        { "::1", pyIpv6, false, pyIpv6.port },
        { "[::1]:{port}", proftpdIpv6, true, FtpClient::DefaultPort },
        { "[::1]:{port}", pureFtpdIpv6, true, FtpClient::DefaultPort },
    };
    unsigned seed = 400;
    for (const auto& c : cases) {
        std::string server = c.server;
        if (const std::size_t at = server.find("{port}"); at != std::string::npos)
            server.replace(at, 6, std::to_string(c.host.port));
        SCOPED_TRACE(server);
        destination.server = server;
        destination.tls = c.tls;
        destination.fingerprint = selfSigned.fingerprint;
        ftp.setPort(c.clientPort);
        for (const ModeCase& mode : Modes) {
            SCOPED_TRACE(mode.what);
            destination.passive = mode.passive;
            const std::string picture = BinaryPicture(30000, ++seed);
            WriteByteString(base.Folder() + "image.jpg", picture);
            EXPECT_EQ(Send(c.host, { "image.jpg" }), "<no error>");
            EXPECT_TRUE(ReadByteString(c.host.uploads + "image.jpg") == picture);
            EXPECT_FALSE(ftp.RemembersPassive(server)) << "active mode works over IPv6 too (EPRT)";
        }
    }
}

TEST_F(SendByFtpWebHosts, AServerSettingOfAnotherShapeIsRefusedBeforeConnecting)
{
    WriteByteString(base.Folder() + "image.jpg", BinaryPicture(1000, 500));
    for (const char* setting :
        { "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:ftp", "[127.0.0.1]" }) {
        SCOPED_TRACE(setting);
        ScriptedFtpServer server({ ScriptedFtpServer::Send("220 Ready") });
        ftp.setPort(server.Port());
        destination.server = setting;
        EXPECT_EQ(ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), { "image.jpg" }); }),
            MalformedServerText());
        server.Finish();
        EXPECT_FALSE(server.ClientConnected());
        EXPECT_FALSE(ftp.Connected());
    }
}

namespace {
// A name that resolves to ::1 only, in the mount namespace of the test's second run.
constexpr const char* Ipv6OnlyName = "torvelle-ipv6-only.test";
constexpr const char* Ipv6NamePortVariable = "TORVELLE_TEST_IPV6_NAME_PORT";
constexpr unsigned Ipv6NameSeed = 600;
} // namespace

TEST_F(SendByFtpWebHosts, ANameThatResolvesToIpv6OnlyReachesTheServer)
{
    // No name of this machine resolves to IPv6 alone, and the tests leave the system's
    // /etc/hosts alone: this test runs itself again in a mount namespace of its own
    // (unshare, as root) where /etc/hosts also names Ipv6OnlyName, and that second run
    // sends the picture.
    if (const char* port = std::getenv(Ipv6NamePortVariable)) {
        WriteByteString(base.Folder() + "image.jpg", BinaryPicture(25000, Ipv6NameSeed));
        ftp.setPort(std::atoi(port));
        destination = { Ipv6OnlyName, PyFtpOptions().user, PyFtpOptions().password, "/" };
        for (const ModeCase& mode : Modes) {
            SCOPED_TRACE(mode.what);
            destination.passive = mode.passive;
            EXPECT_EQ(
                ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), { "image.jpg" }); }), "<no error>");
        }
        return;
    }
    ScratchFolder home;
    PyFtpServer server({ .address = "::1", .root = home.Folder() });
    const std::string hosts = base.Folder() + "hosts";
    WriteByteString(hosts, ReadByteString("/etc/hosts") + "\n::1 " + Ipv6OnlyName + "\n");
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string(Ipv6NamePortVariable) + "=" + std::to_string(server.Port())
        + " unshare --mount sh -c 'mount --bind \"$0\" /etc/hosts && exec " TORVELLE_TEST_EMULATOR
          " \"$1\" \"$2\"' "
        + Quoted(hosts) + " " + Quoted(self)
        + " --gtest_filter=SendByFtpWebHosts.ANameThatResolvesToIpv6OnlyReachesTheServer";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run failed: " << command;
    EXPECT_TRUE(ReadByteString(home.Folder() + "image.jpg") == BinaryPicture(25000, Ipv6NameSeed));
}
