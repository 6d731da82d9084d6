// SendByFtp against vsftpd: passive and active mode in the clear, and explicit TLS as
// vsftpd requires it (TLS for the login and for every data connection, data
// connections resuming the control connection's session).
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ScratchFolder.h"
#include "TestCertificate.h"
#include "VsftpdServer.h"
#include "delivery/SendByFtp.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
// Delivers files to real vsftpd processes and compares what lands in their upload folders with
// what was sent, or the error with the refusal expected. One server is started without a
// certificate and one with a self-signed one, and the tests share both, so a file stored by one
// test stays for the next unless the folder is emptied. Each test has its own local folder, client
// and destination: it writes its files, sets the mode, TLS and fingerprint in the destination,
// then calls Send.
class SendByFtpVsftpd : public ::testing::Test {
protected:
    // The servers and certificates are made once for all the tests.
    static void SetUpTestSuite()
    {
        // The folder comes first because the certificate and key are written into it, and the TLS
        // server is then given their paths.
        certificates = std::make_unique<ScratchFolder>();
        selfSigned = TestCertificate::SelfSigned(certificates->Folder());
        plainServer = std::make_unique<VsftpdServer>();
        tlsServer = std::make_unique<VsftpdServer>(
            VsftpdOptions { .certificate = selfSigned.certificate, .key = selfSigned.key });
    }

    static void TearDownTestSuite()
    {
        // The reverse of the order of creation: the TLS server goes before the folder that holds
        // its certificate and key.
        tlsServer.reset();
        plainServer.reset();
        certificates.reset();
    }

    void SetUp() override { ftp.setTimeouts({ 3000, 3000, 3000, 3000 }); }

    std::string Send(const VsftpdServer& server, const std::vector<std::string>& names)
    {
        // The client outlives a single call and knows nothing of the servers, so the port is set
        // each time from the server passed in.
        ftp.setPort(server.Port());
        return ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), names); });
    }

    // Static because SetUpTestSuite runs before any fixture object exists and can reach only
    // static members.
    static inline std::unique_ptr<ScratchFolder> certificates;
    static inline TestCertificate selfSigned;
    static inline std::unique_ptr<VsftpdServer> plainServer;
    static inline std::unique_ptr<VsftpdServer> tlsServer;

    ScratchFolder base;
    FtpClient ftp;
    // TLS is not set here and so stays off, which the test of a server that requires it relies on.
    FtpDestination destination { "127.0.0.1", "anonymous", "torvelle@", "pub" };
};

// Each mode sends bytes of its own, into a folder emptied before it: a mode that stored
// nothing cannot be met by the file another mode left.
struct ModeCase {
    const char* what;
    bool passive;
    // The tests add up to 3 to it, so the modes use 100 to 103 and 200 to 203 and never share a
    // picture.
    unsigned seed; // of its pictures
};
const ModeCase Modes[] = { { "passive", true, 100 }, { "active", false, 200 } };

// Empties a server's upload folder.
void Empty(const std::string& uploads)
{
    // Only the entries go; the folder itself stays, since the running server still has to store
    // into it.
    for (const auto& entry : std::filesystem::directory_iterator(uploads))
        std::filesystem::remove_all(entry.path());
}

// The names in a folder, in order.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is read in no defined order, so the names are sorted to be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST_F(SendByFtpVsftpd, FilesArriveByteForByteInBothModes)
{
    for (const ModeCase& mode : Modes) {
        SCOPED_TRACE(mode.what);
        destination.passive = mode.passive;
        Empty(plainServer->Uploads());
        const std::string archived = BinaryPicture(150000, mode.seed);
        const std::string thumbnail = BinaryPicture(4000, mode.seed + 1);
        WriteByteString(base.Folder() + "image_0042.jpg", archived);
        WriteByteString(base.Folder() + "vimage_0042.jpg", thumbnail);

        EXPECT_EQ(Send(*plainServer, { "image_0042.jpg", "vimage_0042.jpg" }), "<no error>");
        EXPECT_EQ(Names(plainServer->Uploads()),
            (std::vector<std::string> { "image_0042.jpg", "vimage_0042.jpg" }));
        // Compared inside EXPECT_TRUE so that a mismatch does not print 150,000 bytes of binary
        // data.
        EXPECT_TRUE(ReadByteString(plainServer->Uploads() + "image_0042.jpg") == archived);
        EXPECT_TRUE(ReadByteString(plainServer->Uploads() + "vimage_0042.jpg") == thumbnail);
        // Checked after the passive round too: passive mode that the setting itself asked for is
        // not something to remember either.
        EXPECT_FALSE(ftp.RemembersPassive("127.0.0.1")) << "active mode worked: nothing to remember";
    }
}

TEST_F(SendByFtpVsftpd, UnderTlsWithTheFingerprintFilesArriveByteForByteInBothModes)
{
    destination.tls = true;
    // The certificate is self-signed, so no authority vouches for it; the matching fingerprint is
    // what makes the client accept it.
    destination.fingerprint = selfSigned.fingerprint;
    for (const ModeCase& mode : Modes) {
        SCOPED_TRACE(mode.what);
        destination.passive = mode.passive;
        Empty(tlsServer->Uploads());
        // Three data connections, each resuming the control connection's session; a
        // large one to carry many TLS records, an empty one to carry none.
        const std::string large = BinaryPicture(3 << 20, mode.seed + 2);
        const std::string thumbnail = BinaryPicture(4000, mode.seed + 3);
        // The large picture has 3 << 20 = 3,145,728 bytes. A TLS record carries at most 16,384
        // bytes of data, so it needs at least 192 of them.
        WriteByteString(base.Folder() + "image_0043.jpg", large);
        WriteByteString(base.Folder() + "vimage_0043.jpg", thumbnail);
        WriteByteString(base.Folder() + "empty.jpg", "");

        EXPECT_EQ(Send(*tlsServer, { "image_0043.jpg", "vimage_0043.jpg", "empty.jpg" }), "<no error>");
        // The names are checked as well as the contents, so that the empty file is shown to exist
        // and is not merely read back as nothing.
        EXPECT_EQ(Names(tlsServer->Uploads()),
            (std::vector<std::string> { "empty.jpg", "image_0043.jpg", "vimage_0043.jpg" }));
        EXPECT_TRUE(ReadByteString(tlsServer->Uploads() + "image_0043.jpg") == large);
        EXPECT_TRUE(ReadByteString(tlsServer->Uploads() + "vimage_0043.jpg") == thumbnail);
        EXPECT_EQ(ReadByteString(tlsServer->Uploads() + "empty.jpg"), "");
    }
}

TEST_F(SendByFtpVsftpd, ACertificateThatIsNotTrustedIsRefusedShowingItsFingerprint)
{
    WriteByteString(base.Folder() + "refused.jpg", BinaryPicture(5000, 30));
    destination.tls = true;
    destination.passive = true;
    // The fingerprint of another certificate, in the form without colons.
    const TestCertificate other = TestCertificate::Authority(base.Folder());
    // The same 32 bytes without separators. The expected error is a mismatch, not a complaint
    // about the form, so the setting must be understood either way.
    std::string otherDigits = other.fingerprint;
    std::erase(otherDigits, ':');

    const struct {
        const char* what;
        std::string fingerprint;
        // Only the start is compared. It includes the fingerprint of the certificate the server
        // presented, which the user needs in order to fill in the setting.
        std::string expected; // the start of the error
    } cases[] = {
        { "self-signed, no fingerprint", "",
            "Le certificat du serveur FTP n'est pas reconnu (self-signed certificate).\nEmpreinte SHA-256 : "
                + selfSigned.fingerprint + "\n" },
        { "another fingerprint", otherDigits,
            "Le certificat du serveur FTP ne correspond pas à l'empreinte attendue (réglage "
            "\"Empreinte\").\nEmpreinte SHA-256 du certificat présenté : "
                + selfSigned.fingerprint },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        destination.fingerprint = c.fingerprint;
        const std::string error = Send(*tlsServer, { "refused.jpg" });
        EXPECT_TRUE(error.starts_with(c.expected)) << error;
        // This name is used by no other test, so finding it in the shared upload folder could only
        // mean that this delivery went through.
        EXPECT_FALSE(std::filesystem::exists(tlsServer->Uploads() + "refused.jpg"));
        EXPECT_FALSE(ftp.Connected());
    }
}

TEST_F(SendByFtpVsftpd, TlsRequiredByTheServerAndNotTickedGivesTheServersRefusal)
{
    WriteByteString(base.Folder() + "clear.jpg", BinaryPicture(5000, 31));
    // The server refuses during the login, before any file is named, and its own text is passed on
    // without the code.
    EXPECT_EQ(Send(*tlsServer, { "clear.jpg" }), "Anonymous sessions must use encryption.");
    EXPECT_FALSE(std::filesystem::exists(tlsServer->Uploads() + "clear.jpg"));
}

TEST_F(SendByFtpVsftpd, ACertificateSignedByATrustedAuthorityMustCarryTheServersName)
{
    ScratchFolder folder;
    const TestCertificate authority = TestCertificate::Authority(folder.Folder());
    const TestCertificate signedForLocalhost = TestCertificate::SignedBy(authority, folder.Folder());
    // A server of its own, as the shared one presents the self-signed certificate. It is declared
    // after the folder and so is destroyed before the files it was started with.
    VsftpdServer server({ .certificate = signedForLocalhost.certificate, .key = signedForLocalhost.key });
    // The system's authorities, as OpenSSL reads them, replaced by ours for this test.
    ::setenv("SSL_CERT_FILE", authority.certificate.c_str(), 1);
    WriteByteString(base.Folder() + "signed.jpg", BinaryPicture(5000, 32));
    destination.tls = true;
    destination.passive = true;

    const struct {
        const char* server;
        std::string expected; // the start of the error
    } cases[] = {
        { "localhost", "<no error>" },
        // The certificate names localhost only.
        { "127.0.0.1", "Le certificat du serveur FTP n'est pas reconnu (IP address mismatch)." },
    };
    // The checks in this loop are EXPECT, not ASSERT: leaving the test early would skip unsetenv,
    // and later tests would inherit this authority.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        FtpClient fresh; // reads the authorities anew
        // Send works on the fixture's client, so the port is set and the call made directly on
        // this one. No fingerprint is given, which leaves the decision to the authority and the
        // name.
        fresh.setPort(server.Port());
        destination.server = c.server;
        const std::string error
            = ErrorOf([&] { SendByFtp(fresh, destination, base.Folder(), { "signed.jpg" }); });
        EXPECT_TRUE(error.starts_with(c.expected)) << error;
    }
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(ReadByteString(server.Uploads() + "signed.jpg"), ReadByteString(base.Folder() + "signed.jpg"));
}

TEST_F(SendByFtpVsftpd, TlsFailuresLeaveNoDescriptorOpen)
{
    WriteByteString(base.Folder() + "image.jpg", BinaryPicture(5000, 33));
    // Counted once the shared servers are running and the local file is written, so that a later
    // difference can come only from the deliveries.
    const int before = OpenDescriptors();
    destination.passive = true;
    // Two different refusals: with no fingerprint the certificate is not recognised, and with a
    // well-formed but wrong one it does not match.
    for (const std::string fingerprint : { "",
             "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
             "FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11:00" }) {
        destination.tls = true;
        destination.fingerprint = fingerprint;
        EXPECT_NE(Send(*tlsServer, { "image.jpg" }), "<no error>");
        // Compared after each round, so that a descriptor left open is pinned to the failure that
        // left it.
        EXPECT_EQ(OpenDescriptors(), before);
    }
    // Here the refusal is the server's, on a connection that never switched to TLS, so another way
    // of closing is exercised.
    destination.tls = false;
    EXPECT_NE(Send(*tlsServer, { "image.jpg" }), "<no error>");
    EXPECT_EQ(OpenDescriptors(), before);
    // And a delivery that works, for the session and data connection it opened.
    destination.tls = true;
    destination.fingerprint = selfSigned.fingerprint;
    EXPECT_EQ(Send(*tlsServer, { "image.jpg" }), "<no error>");
    EXPECT_EQ(OpenDescriptors(), before);
}
