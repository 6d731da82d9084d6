// SendBySftp against OpenSSH's sshd on loopback (tests/support's SshdServer): logins, the
// host key check, whole files under their names and no temporary file left, the folder's
// refusals, a server killed in the middle of a transfer, and a server that stops answering.
#include "delivery/SendBySftp.h"

#include "ClosedPort.h"
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ScratchFolder.h"
#include "SshdServer.h"
#include "TcpRelay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits, up to a generous limit, until condition holds; answers whether it did.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < limit) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

constexpr FtpTimeouts Generous { 40000, 60000, 40000, 60000 };

class SendBySftpToSshd : public ::testing::Test {
protected:
    void SetUp() override
    {
        knownHosts = local.File("known_hosts");
        WriteByteString(knownHosts, server.KnownHostsLine());
        destination.server = server.Server();
        destination.user = server.User();
        destination.password = server.Password();
        destination.folder = server.Site();
        destination.knownHostsFile = knownHosts;
    }

    // What the server saw, beside a failure: which logins it was offered, what it refused.
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "sshd's log:\n" << server.Log();
    }

    // Time-outs four times the program's unless a test is about them: a loaded machine, an
    // emulator or the sanitizers may be slow, and a time-out is not what these tests check.
    std::string Send(const std::vector<std::string>& names, const FtpTimeouts& timeouts = Generous)
    {
        return ErrorOf([&] { SendBySftp(destination, base.Folder(), names, timeouts); });
    }

    // A picture of `size` bytes in the program's folder under name; answers its bytes.
    std::string Picture(const std::string& name, std::size_t size, unsigned seed)
    {
        const std::string bytes = BinaryPicture(size, seed);
        WriteByteString(base.Folder() + name, bytes);
        return bytes;
    }

    // Whether sshd saw a login tried: the password or a key sent.
    bool LoginTried() const
    {
        const std::string log = server.Log();
        return log.find("password") != std::string::npos || log.find("publickey") != std::string::npos;
    }

    SshdServer server;
    ScratchFolder base; // the program's folder, where its pictures lie
    ScratchFolder local; // the user's files: known_hosts, keys
    std::string knownHosts;
    SftpDestination destination;
};
} // namespace

TEST_F(SendBySftpToSshd, PicturesArriveByteForByteUnderTheirNamesAndReplaceTheOldOnes)
{
    const std::string archived = Picture("image_0007.jpg", 150000, 1);
    const std::string thumbnail = Picture("vimage_0007.jpg", 3000, 2);
    const std::string empty = Picture("empty.jpg", 0, 3);
    EXPECT_EQ(Send({ "image_0007.jpg", "vimage_0007.jpg", "empty.jpg" }), "<no error>");
    EXPECT_TRUE(ReadByteString(server.Site() + "image_0007.jpg") == archived);
    EXPECT_TRUE(ReadByteString(server.Site() + "vimage_0007.jpg") == thumbnail);
    EXPECT_TRUE(ReadByteString(server.Site() + "empty.jpg") == empty);

    // The next picture of the same name takes the place of the old one, a shorter one too.
    const std::string next = Picture("image_0007.jpg", 5000, 4);
    EXPECT_EQ(Send({ "image_0007.jpg" }), "<no error>");
    EXPECT_TRUE(ReadByteString(server.Site() + "image_0007.jpg") == next);
    EXPECT_EQ(
        Names(server.Site()), (std::vector<std::string> { "empty.jpg", "image_0007.jpg", "vimage_0007.jpg" }))
        << "no temporary file left";
    EXPECT_EQ(fs::status(server.Site() + "image_0007.jpg").permissions() & fs::perms::others_read,
        fs::perms::others_read)
        << "a web server must be able to read the picture";
}

TEST_F(SendBySftpToSshd, FolderGivenRelativeToTheLoginFolderOrWithItsSlash)
{
    // The account's login folder does not exist: sshd starts its sessions in "/", so a
    // relative folder is taken from there.
    const std::string picture = Picture("image.jpg", 2000, 5);
    for (const std::string& folder :
        { server.Site().substr(1), server.Site().substr(0, server.Site().size() - 1) }) {
        SCOPED_TRACE(folder);
        destination.folder = folder;
        EXPECT_EQ(Send({ "image.jpg" }), "<no error>");
        EXPECT_TRUE(ReadByteString(server.Site() + "image.jpg") == picture);
        fs::remove(server.Site() + "image.jpg");
    }
}

// ---------------------------------------------------------------- logins

struct KeyCase {
    const char* what;
    const char* type;
    const char* passphrase;
};

class SendBySftpKeys : public SendBySftpToSshd, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(SendBySftpKeys, LogInWithTheKeyInPlaceOfThePassword)
{
    const KeyCase& key = GetParam();
    const std::string keyFile = local.File("id_key");
    MakeSshKey(keyFile, key.type, key.passphrase);
    server.Authorize(keyFile + ".pub");
    destination.keyFile = keyFile;
    destination.password = key.passphrase; // with a key, "Passe" is its passphrase
    const std::string picture = Picture("image.jpg", 40000, 6);
    EXPECT_EQ(Send({ "image.jpg" }), "<no error>");
    EXPECT_TRUE(ReadByteString(server.Site() + "image.jpg") == picture);
    EXPECT_NE(server.Log().find("Accepted publickey"), std::string::npos);
    EXPECT_EQ(server.Log().find("password"), std::string::npos) << "no password tried beside the key";
}

INSTANTIATE_TEST_SUITE_P(Types, SendBySftpKeys,
    testing::Values(KeyCase { "Ed25519", "ed25519", "" }, KeyCase { "Ecdsa", "ecdsa", "" },
        KeyCase { "Ed25519WithPassphrase", "ed25519", "correct horse" },
        KeyCase { "EcdsaWithPassphrase", "ecdsa", "correct horse" }),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.what); });

TEST_F(SendBySftpToSshd, AnRsaKeyRefusedByTheServerIsSaidToBeTheReason)
{
    // Debian 12's libssh2 signs with RSA keys in SHA-1 only, which this sshd refuses.
    const std::string keyFile = local.File("id_rsa");
    MakeSshKey(keyFile, "rsa");
    server.Authorize(keyFile + ".pub");
    destination.keyFile = keyFile;
    Picture("image.jpg", 1000, 6);
    EXPECT_EQ(Send({ "image.jpg" }),
        "Le serveur SFTP refuse la clé " + keyFile + " pour l'identifiant \"" + server.User()
            + "\" (champs \"Clé\" et \"Identifiant\" des paramètres FTP). Une clé RSA n'est acceptée que des "
              "serveurs qui prennent encore les signatures ssh-rsa (SHA-1) : faites plutôt une clé Ed25519 "
              "(ssh-keygen -t ed25519).");
}

TEST_F(SendBySftpToSshd, KeyFileUnderTheHomeFolderWrittenWithATilde)
{
    const ScratchFolder home;
    fs::create_directories(home.File(".ssh"));
    MakeSshKey(home.File(".ssh/id_ed25519"), "ed25519");
    server.Authorize(home.File(".ssh/id_ed25519.pub"));
    // Without a known-hosts file of its own, the destination reads the user's.
    fs::copy_file(knownHosts, home.File(".ssh/known_hosts"));
    destination.knownHostsFile.clear();
    destination.keyFile = "~/.ssh/id_ed25519";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    Picture("image.jpg", 1000, 7);
    const std::string error = Send({ "image.jpg" });
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(error, "<no error>");
    EXPECT_TRUE(fs::exists(server.Site() + "image.jpg"));
}

TEST_F(SendBySftpToSshd, RefusedLoginsSayWhichSettingAndSendNothing)
{
    Picture("image.jpg", 1000, 8);
    const std::string otherKey = local.File("id_other");
    MakeSshKey(otherKey, "ed25519");
    const std::string protectedKey = local.File("id_protected");
    MakeSshKey(protectedKey, "ed25519", "the passphrase");
    server.Authorize(protectedKey + ".pub");
    const std::string notAKey = local.File("not_a_key");
    WriteByteString(
        notAKey, "-----BEGIN OPENSSH PRIVATE KEY-----\nbm90IGEga2V5\n-----END OPENSSH PRIVATE KEY-----\n");

    struct Case {
        const char* what;
        std::string password;
        std::string keyFile;
        std::string error;
    };
    const Case cases[] = {
        { "wrong password", "not the password", "",
            "Le serveur SFTP refuse l'identifiant ou le mot de passe (champs \"Identifiant\" et \"Passe\" "
            "des "
            "paramètres FTP)." },
        { "key not authorized", "", otherKey,
            "Le serveur SFTP refuse la clé " + otherKey + " pour l'identifiant \"" + server.User()
                + "\" (champs \"Clé\" et \"Identifiant\" des paramètres FTP)." },
        { "wrong passphrase", "not the passphrase", protectedKey,
            "La clé " + protectedKey
                + " (champ \"Clé\" des paramètres FTP) ne peut pas être lue : ce doit être une clé privée au "
                  "format "
                  "OpenSSH, et quand une phrase secrète la protège, le champ \"Passe\" la donne." },
        { "not a key", "", notAKey,
            "La clé " + notAKey
                + " (champ \"Clé\" des paramètres FTP) ne peut pas être lue : ce doit être une clé privée au "
                  "format "
                  "OpenSSH, et quand une phrase secrète la protège, le champ \"Passe\" la donne." },
        { "no such key file", "", local.File("missing"),
            "Cannot open file \"" + local.File("missing") + "\". No such file or directory." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destination.password = c.password;
        destination.keyFile = c.keyFile;
        const std::string error = Send({ "image.jpg" });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find(c.password.empty() ? "\x01" : c.password), std::string::npos)
            << "the password is never shown";
        EXPECT_TRUE(Names(server.Site()).empty());
    }
}

// ---------------------------------------------------------------- the host key

struct HostKeyCase {
    const char* what;
    // What the known-hosts file holds, given the server (may be empty).
    std::function<std::string(const SshdServer&)> knownHosts;
    // The "Empreinte" setting, given the server.
    std::function<std::string(const SshdServer&)> fingerprint;
    bool accepted;
    const char* errorStart; // when refused
};

std::string Nothing(const SshdServer&)
{
    return "";
}

// A known-hosts line for the server's name with a key of another server.
std::string OtherKeyLine(const SshdServer& server)
{
    return "[127.0.0.1]:" + std::to_string(server.Port())
        + " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHVmQeSXSjU+FM2rQ4AOKQ3N+yb6Yy5tM8T02Wc6ZPWc\n";
}

const HostKeyCase HostKeyCases[] = {
    { "PlainLine", [](const SshdServer& s) { return s.KnownHostsLine(); }, Nothing, true, "" },
    { "HashedLine", [](const SshdServer& s) { return s.KnownHostsLine(true); }, Nothing, true, "" },
    { "AmongLinesLibssh2CannotRead",
        [](const SshdServer& s) {
            return "# a comment\n\n@cert-authority *.example.org ssh-ed25519 "
                   "AAAAC3NzaC1lZDI1NTE5AAAAIHVmQeSXSjU+FM2rQ4AOKQ3N+yb6Yy5tM8T02Wc6ZPWc\n"
                   "gibberish line\nother.example.org sk-ssh-ed25519@openssh.com AAAAGnNr\n"
                + s.KnownHostsLine();
        },
        Nothing, true, "" },
    { "FingerprintOnly", Nothing, [](const SshdServer& s) { return s.Fingerprint(); }, true, "" },
    { "FingerprintOfTheKeyThatChanged", OtherKeyLine, [](const SshdServer& s) { return s.Fingerprint(); },
        true, "" },
    { "Unknown", Nothing, Nothing, false, "La clé du serveur SFTP [127.0.0.1]:" },
    { "OtherFingerprint", Nothing,
        [](const SshdServer&) { return std::string("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"); },
        false, "La clé du serveur SFTP [127.0.0.1]:" },
    { "Changed", OtherKeyLine, Nothing, false, "La clé du serveur SFTP [127.0.0.1]:" },
    { "RecordedWithoutThePort",
        [](const SshdServer& s) {
            const std::string line = s.KnownHostsLine();
            return "127.0.0.1" + line.substr(line.find(' '));
        },
        Nothing, false, "La clé du serveur SFTP [127.0.0.1]:" },
};

class SendBySftpHostKey : public SendBySftpToSshd, public ::testing::WithParamInterface<HostKeyCase> { };

TEST_P(SendBySftpHostKey, IsCheckedBeforeAnythingIsSent)
{
    const HostKeyCase& c = GetParam();
    WriteByteString(knownHosts, c.knownHosts(server));
    destination.fingerprint = c.fingerprint(server);
    Picture("image.jpg", 1000, 9);
    const std::string error = Send({ "image.jpg" });
    if (c.accepted) {
        EXPECT_EQ(error, "<no error>");
        EXPECT_TRUE(fs::exists(server.Site() + "image.jpg"));
        return;
    }
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    EXPECT_NE(error.find("Empreinte SHA-256 de la clé présentée (ED25519) : " + server.Fingerprint()),
        std::string::npos)
        << error;
    EXPECT_NE(error.find(knownHosts), std::string::npos) << "names the file looked in";
    EXPECT_TRUE(Names(server.Site()).empty());
    EXPECT_FALSE(LoginTried()) << "neither the password nor a key went to that server:\n" << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, SendBySftpHostKey, testing::ValuesIn(HostKeyCases),
    [](const testing::TestParamInfo<HostKeyCase>& info) { return std::string(info.param.what); });

TEST_F(SendBySftpToSshd, ChangedAndUnknownKeysSayWhichAndWhatToDo)
{
    Picture("image.jpg", 1000, 10);
    const std::string name = "[127.0.0.1]:" + std::to_string(server.Port());
    WriteByteString(knownHosts, OtherKeyLine(server));
    EXPECT_EQ(Send({ "image.jpg" }),
        "La clé du serveur SFTP " + name + " a changé : " + knownHosts
            + " en garde une autre pour ce serveur. Quelqu'un se fait peut-être passer pour lui ; rien ne "
              "lui a "
              "été envoyé.\nEmpreinte SHA-256 de la clé présentée (ED25519) : "
            + server.Fingerprint()
            + "\nSi le serveur a vraiment changé de clé, retirez l'ancienne avec ssh-keygen -R \"" + name
            + "\", ou inscrivez cette empreinte dans le champ \"Empreinte\" des paramètres FTP.");
    WriteByteString(knownHosts, "");
    EXPECT_EQ(Send({ "image.jpg" }),
        "La clé du serveur SFTP " + name + " n'est pas reconnue : elle n'est pas dans " + knownHosts
            + " et le champ \"Empreinte\" des paramètres FTP est vide. Rien ne lui a été envoyé.\nEmpreinte "
              "SHA-256 "
              "de la clé présentée (ED25519) : "
            + server.Fingerprint()
            + "\nS'il s'agit bien de la clé de votre serveur, inscrivez cette empreinte dans le champ "
              "\"Empreinte\" "
              "des paramètres FTP (clé Empreinte de la section [FTP] de torvelle.ini).");
}

TEST(SendBySftpHostKeyTypes, TheServerIsAskedForTheKeyTypeThatKnownHostsHolds)
{
    // A server with an Ed25519 and an ECDSA key, the user's file knowing only the ECDSA one
    // (ssh chose it): that key must be the one the server shows.
    const ScratchFolder keys;
    MakeSshKey(keys.File("host_ecdsa"), "ecdsa");
    MakeSshKey(keys.File("host_ed25519"), "ed25519");
    const SshdServer server(
        SshdOptions { .hostKeys = { keys.File("host_ecdsa"), keys.File("host_ed25519") } });
    const ScratchFolder base;
    WriteByteString(base.File("known_hosts"), server.KnownHostsLine(true));
    WriteByteString(base.File("image.jpg"), "picture");
    SftpDestination destination { server.Server(), server.User(), server.Password(), server.Site() };
    destination.knownHostsFile = base.File("known_hosts");
    EXPECT_EQ(
        ErrorOf([&] { SendBySftp(destination, base.Folder(), { "image.jpg" }, Generous); }), "<no error>");
    EXPECT_EQ(ReadByteString(server.Site() + "image.jpg"), "picture");
    if (testing::Test::HasFailure())
        std::cerr << "sshd's log:\n" << server.Log();
}

// ---------------------------------------------------------------- settings refused before connecting

TEST_F(SendBySftpToSshd, SettingsThatCannotBeRightAreRefusedBeforeConnecting)
{
    Picture("image.jpg", 1000, 11);
    struct Case {
        const char* what;
        std::function<void(SftpDestination&)> change;
        const char* errorStart;
    };
    const Case cases[] = {
        { "certificate fingerprint",
            [](SftpDestination& d) {
                d.fingerprint
                    = "6A:0B:1C:2D:3E:4F:50:61:72:83:94:A5:B6:C7:D8:E9:FA:0B:1C:2D:3E:4F:50:61:72:83:94:A5:"
                      "B6:C7:D8:E9";
            },
            "Le champ \"Empreinte\" des paramètres FTP doit donner, pour SFTP," },
        { "the whole ssh-keygen line",
            [this](SftpDestination& d) { d.fingerprint = "256 " + server.Fingerprint() + " host (ED25519)"; },
            "Le champ \"Empreinte\" des paramètres FTP doit donner, pour SFTP," },
        { "port not a number", [this](SftpDestination& d) { d.server = "127.0.0.1:" + server.Site(); },
            "Le champ \"Serveur\" des paramètres FTP doit donner, pour SFTP," },
        { "no host", [](SftpDestination& d) { d.server = ""; },
            "Le champ \"Serveur\" des paramètres FTP doit donner, pour SFTP," },
        { "a name in brackets",
            [this](SftpDestination& d) { d.server = "[localhost]:" + std::to_string(server.Port()); },
            "Le champ \"Serveur\" des paramètres FTP doit donner, pour SFTP," },
        { "NUL in the folder", [](SftpDestination& d) { d.folder += std::string(1, '\0') + "x"; },
            "Un champ des paramètres FTP contient un caractère nul." },
    };
    const std::size_t logBefore = server.Log().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SftpDestination saved = destination;
        c.change(destination);
        const std::string error = Send({ "image.jpg" });
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
        destination = saved;
    }
    EXPECT_EQ(server.Log().find("Connection from", logBefore), std::string::npos) << "no connection was made";
    EXPECT_EQ(Send({ "../image.jpg" }), "Nom de fichier refusé pour SFTP : \"../image.jpg\".");
}

// ---------------------------------------------------------------- the folder

TEST_F(SendBySftpToSshd, AFolderThatIsMissingOrReadOnlyGivesTheErrorAndLeavesNothing)
{
    Picture("image.jpg", 1000, 12);
    const std::string readOnly = server.Site() + "read-only";
    fs::create_directory(readOnly);
    ASSERT_EQ(::chown(readOnly.c_str(), server.Uid(), server.Gid()), 0);
    fs::permissions(readOnly,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);

    destination.folder = server.Site() + "missing";
    EXPECT_EQ(Send({ "image.jpg" }),
        "Le serveur SFTP refuse de créer image.jpg dans le dossier \"" + destination.folder
            + "\" : No such file or directory.");
    destination.folder = readOnly;
    EXPECT_EQ(Send({ "image.jpg" }),
        "Le serveur SFTP refuse de créer image.jpg dans le dossier \"" + readOnly
            + "\" : Permission denied.");
    EXPECT_EQ(Names(server.Site()), std::vector<std::string> { "read-only" });
    EXPECT_TRUE(Names(readOnly).empty());
}

TEST_F(SendBySftpToSshd, APictureThatCannotBeReplacedLeavesTheOldOneAndNoTemporaryFile)
{
    // A folder the account may write into, holding an image.jpg it may not remove (sticky
    // folder, file of another owner): the new picture is written, then cannot take its place.
    const std::string sticky = server.Site() + "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    WriteByteString(sticky + "/image.jpg", "old picture");
    destination.folder = sticky;
    Picture("image.jpg", 20000, 13);
    EXPECT_EQ(Send({ "image.jpg" }),
        "Le serveur SFTP refuse de remplacer image.jpg dans le dossier \"" + sticky
            + "\" : Permission denied.");
    EXPECT_EQ(ReadByteString(sticky + "/image.jpg"), "old picture");
    EXPECT_EQ(Names(sticky), std::vector<std::string> { "image.jpg" });
}

TEST_F(SendBySftpToSshd, AMissingLocalFileFailsBeforeItsTransferAndKeepsTheOnesBefore)
{
    const std::string first = Picture("image_0001.jpg", 1000, 14);
    EXPECT_EQ(Send({ "image_0001.jpg", "vimage_0001.jpg" }),
        "Cannot open file \"" + base.Folder() + "vimage_0001.jpg\". No such file or directory.");
    EXPECT_EQ(Names(server.Site()), std::vector<std::string> { "image_0001.jpg" });
}

// ---------------------------------------------------------------- the connection fails

TEST_F(SendBySftpToSshd, ServerKilledInTheMiddleOfATransferLeavesTheOldPictureAndNoTemporaryFile)
{
    WriteByteString(server.Site() + "image.jpg", "the old picture");
    ASSERT_EQ(::chown((server.Site() + "image.jpg").c_str(), server.Uid(), server.Gid()), 0);
    Picture("image.jpg", 4 * 1024 * 1024, 15);
    // The relay stops passing the upload on after 1 MB: the transfer hangs there until its
    // session is killed.
    const TcpRelay relay(server.Port(), TcpRelayOptions { .stallAfterBytes = 1024 * 1024 });
    destination.server = "127.0.0.1:" + std::to_string(relay.Port());
    WriteByteString(knownHosts,
        "[127.0.0.1]:" + std::to_string(relay.Port())
            + server.KnownHostsLine().substr(server.KnownHostsLine().find(' ')));

    std::future<std::string> sent = std::async(std::launch::async, [&] { return Send({ "image.jpg" }); });
    const auto temporaryThere = [&] {
        for (const std::string& name : Names(server.Site()))
            if (name.rfind(".image.jpg.", 0) == 0 && fs::file_size(server.Site() + name) > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(temporaryThere)) << "the transfer began";
    server.KillSessions();
    // The end of the connection comes as its close or as a reset, as the relay's socket had
    // bytes left unread or not.
    const std::string error = sent.get();
    EXPECT_TRUE(
        error == "Connection Closed Gracefully." || error == "Socket Error # 104\nConnection reset by peer.")
        << error;
    EXPECT_EQ(Names(server.Site()), std::vector<std::string> { "image.jpg" })
        << "the temporary file was removed";
    EXPECT_EQ(ReadByteString(server.Site() + "image.jpg"), "the old picture");
}

TEST_F(SendBySftpToSshd, ServerThatStopsTakingDataFailsAfterTheStallTimeOut)
{
    Picture("image.jpg", 4 * 1024 * 1024, 16);
    const TcpRelay relay(server.Port(), TcpRelayOptions { .stallAfterBytes = 1024 * 1024 });
    destination.server = "127.0.0.1:" + std::to_string(relay.Port());
    WriteByteString(knownHosts,
        "[127.0.0.1]:" + std::to_string(relay.Port())
            + server.KnownHostsLine().substr(server.KnownHostsLine().find(' ')));
    const auto start = Clock::now();
    EXPECT_EQ(
        Send({ "image.jpg" }, { 10000, 15000, 10000, 300 }), "Socket Error # 110\nConnection timed out.");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the stall time-out, not the reply one";
}

TEST(SendBySftpSilentServer, AServerThatNeverAnswersFailsAtTheReplyTimeOut)
{
    // A listening socket nobody accepts on: the connection is made, no identification comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const ScratchFolder base;
    WriteByteString(base.File("image.jpg"), "picture");
    const SftpDestination destination { "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "user", "pw",
        "" };
    const auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] {
        SendBySftp(destination, base.Folder(), { "image.jpg" }, { 300, 300, 300, 300 });
    }),
        "Read Timeout");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ::close(listener);
}

TEST(SendBySftpSilentServer, NoServerOnThePortIsRefused)
{
    const ScratchFolder base;
    WriteByteString(base.File("image.jpg"), "picture");
    // A port of the test's own that nothing listens on, nor can while the test runs.
    const ClosedPort closed;
    const SftpDestination destination { "127.0.0.1:" + std::to_string(closed.Port()), "user", "pw", "" };
    EXPECT_EQ(ErrorOf([&] { SendBySftp(destination, base.Folder(), { "image.jpg" }); }),
        "Socket Error # 111\nConnection refused.");
}
