// Passive mode, the passive retry when active mode fails, and the refusals that come
// before any transfer (AUTH TLS, the fingerprint setting), against the scripted server.
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ScratchFolder.h"
#include "ScriptedFtpServer.h"
#include "ScriptedFtpSteps.h"
#include "delivery/SendByFtp.h"

#include <gtest/gtest.h>

namespace {
// Runs SendByFtp against a scripted server on loopback and compares the error text, the command
// lines recorded and the files stored. A test builds a script, calls Deliver once per delivery,
// then calls Finish before it reads the server's results, which are valid only from then on. The
// fixture's FtpClient lives through all the deliveries of a test, so a server it remembers as
// passive stays remembered until ForgetPassiveServers. Scripts for several connections are step
// lists joined with NextConnection; in the reply below, the Passive step fills in {port}.
const std::string Epsv = "229 Entering Extended Passive Mode (|||{port}|)";

class SendByFtpPassive : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteByteString(base.Folder() + "image.jpg", picture);
        WriteByteString(base.Folder() + "image_0007.jpg", archived);
        WriteByteString(base.Folder() + "vimage_0007.jpg", thumbnail);
        // Limits in milliseconds, long enough that replies from loopback do not run into them.
        // Tests that need a time-out to expire set shorter ones themselves.
        ftp.setTimeouts({ 3000, 3000, 3000, 3000 });
    }

    // One delivery; the server goes on to its next connection, if its script has one.
    std::string Deliver(Server& server, const std::vector<std::string>& names)
    {
        // The client outlives the server in the tests that loop over cases, so it has to be
        // pointed at the current server before each delivery.
        ftp.setPort(server.Port());
        // Turns the outcome into a text: the error's message, or "<no error>" when the delivery
        // succeeds.
        return ErrorOf([&] {
            SendByFtp(ftp, destination, base.Folder(), names,
                [this](const std::string& name) { taken.push_back(name); });
        });
    }

    ScratchFolder base;
    FtpClient ftp;
    FtpDestination destination { "127.0.0.1", "anna", "secret", "/pub" };
    std::vector<std::string> taken; // what onPassiveTaken was told
    // The three sizes differ, so a file cut short or stored under another one's name fails the
    // comparison.
    const std::string picture = BinaryPicture(30000, 1);
    const std::string archived = BinaryPicture(20000, 2);
    const std::string thumbnail = BinaryPicture(2000, 3);
};
} // namespace

TEST_F(SendByFtpPassive, ThePassiveSettingSendsEpsvAndConnectsToThePortGiven)
{
    destination.passive = true;
    // One login serves both files, but each transfer needs a data connection of its own, hence a
    // Passive step before each Store.
    Server server(Then(LoggedIn(),
        { Server::Passive(Epsv), Server::Store("150 Opening", "226 Done"), Server::Passive(Epsv),
            Server::Store("125 Open", "250 Stored") }));

    EXPECT_EQ(Deliver(server, { "image_0007.jpg", "vimage_0007.jpg" }), "<no error>");
    server.Finish();
    // The comparison is exact, so it also shows that no PORT was sent before or between the
    // transfers.
    EXPECT_EQ(server.Lines(), AfterLogin({ "EPSV", "STOR image_0007.jpg", "EPSV", "STOR vimage_0007.jpg" }));
    EXPECT_EQ(server.Stored().at("image_0007.jpg"), archived);
    EXPECT_EQ(server.Stored().at("vimage_0007.jpg"), thumbnail);
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_TRUE(taken.empty()) << "passive by setting is no fallback";
}

TEST_F(SendByFtpPassive, EpsvRefusedFallsBackToPasvForTheRestOfTheConnection)
{
    destination.passive = true;
    // The client is kept from one refusal to the next while the connection is new. The second
    // round expects EPSV first again, so the switch to PASV must end with the connection it was
    // made on.
    for (const std::string refusal : { "500 'EPSV': command not understood.", "502 EPSV not implemented." }) {
        SCOPED_TRACE(refusal);
        // PASV gives the port as two bytes, high byte first: port 50000 is sent as 195,80, since
        // 195 * 256 + 80 = 50000.
        const std::string pasv = "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).";
        Server server(Then(LoggedIn(),
            { Server::Answer(refusal), Server::Passive(pasv), Server::Store("150 Opening", "226 Done"),
                Server::Passive(pasv), Server::Store("150 Opening", "226 Done") }));

        EXPECT_EQ(Deliver(server, { "image_0007.jpg", "vimage_0007.jpg" }), "<no error>");
        server.Finish();
        // EPSV appears once for two files: after the refusal the second file goes straight to
        // PASV.
        EXPECT_EQ(server.Lines(),
            AfterLogin({ "EPSV", "PASV", "STOR image_0007.jpg", "PASV", "STOR vimage_0007.jpg" }));
        EXPECT_EQ(server.Stored().at("image_0007.jpg"), archived);
        EXPECT_EQ(server.Stored().at("vimage_0007.jpg"), thumbnail);
    }
}

TEST_F(SendByFtpPassive, APasvReplyNamingAnotherAddressStillConnectsToTheServer)
{
    destination.passive = true;
    // The decoy listens on 127.0.0.2 at the port named.
    for (const std::string pasv : { "227 Entering Passive Mode (127,0,0,2,{p1},{p2})",
             "227 Entering Passive Mode 127,0,0,2,{p1},{p2}", "227 =127,0,0,2,{p1},{p2}" }) {
        // The address and port come in parentheses, bare, or after an equals sign; the client has
        // to find the port in all three forms.
        SCOPED_TRACE(pasv);
        Server server(Then(LoggedIn(),
            { Server::Answer("500 EPSV not understood"), Server::Passive(pasv),
                Server::Store("150 Opening", "226 Done") }));

        EXPECT_EQ(Deliver(server, { "image.jpg" }), "<no error>");
        server.Finish();
        // A client that followed the address in the reply would reach the decoy and raise this
        // count. The port is the same on both addresses, so the file can only arrive if the client
        // kept the server's own address.
        EXPECT_EQ(server.DecoyConnections(), 0);
        EXPECT_EQ(server.IntruderReceived(), "");
        EXPECT_EQ(server.Stored().at("image.jpg"), picture);
    }
}

TEST_F(SendByFtpPassive, ActiveModeRefusedRetriesInPassiveAndKeepsPassiveUntilForgotten)
{
    // Each case pairs a refusal of active mode with the lines the client sends up to it. A refused
    // PORT ends the attempt before STOR; the 425 comes after PORT was accepted, so STOR is among
    // its lines.
    const struct {
        const char* what;
        std::vector<Server::Step> refusal; // after the login
        Lines lines; // on the wire for the refusal
    } cases[] = {
        { "500 on PORT", { Server::Answer("500 Illegal PORT command.") }, { "PORT 127,0,0,1,*" } },
        { "501 on PORT", { Server::Answer("501 Rejected data connection to foreign address.") },
            { "PORT 127,0,0,1,*" } },
        { "425 on STOR", { Server::Answer("200 PORT ok"), Server::Answer("425 Can't open data connection.") },
            { "PORT 127,0,0,1,*", "STOR image.jpg" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        taken.clear();
        ftp.ForgetPassiveServers();
        const std::vector<Server::Step> passiveDelivery
            = Then(LoggedIn(), { Server::Passive(Epsv), Server::Store("150 Opening", "226 Done") });
        // Four connections for three deliveries: the refused active attempt and its passive retry
        // belong to the first, the third connection to the second delivery, and the last is closed
        // after one command.
        Server server(Then(Then(Then(LoggedIn(), c.refusal), { Server::NextConnection() }),
            Then(Then(passiveDelivery, { Server::NextConnection() }),
                Then(passiveDelivery,
                    { Server::NextConnection(), Server::Send("220 Ready"), Server::CloseAfterLine() }))));

        // The first delivery falls back; the next one starts in passive mode.
        EXPECT_EQ(Deliver(server, { "image.jpg" }), "<no error>");
        EXPECT_EQ(taken, std::vector<std::string> { "127.0.0.1" });
        EXPECT_EQ(Deliver(server, { "image.jpg" }), "<no error>");
        EXPECT_EQ(taken.size(), 1u) << "told once";
        // The run stopped: active mode again.
        ftp.ForgetPassiveServers();
        // The script closes this connection after its first command, so the delivery ends with
        // that error and USER is the last line recorded.
        EXPECT_EQ(Deliver(server, { "image.jpg" }), "Connection Closed Gracefully.");
        server.Finish();

        const Lines passiveLines = AfterLogin({ "EPSV", "STOR image.jpg" });
        EXPECT_EQ(Masked(server.Lines()),
            Join({ AfterLogin(c.lines), { "<next connection>" }, passiveLines, { "<next connection>" },
                passiveLines, { "<next connection>" }, { "USER anna" } }));
        EXPECT_EQ(server.Stored().at("image.jpg"), picture);
        EXPECT_EQ(server.DecoyConnections(), 0);
    }
}

TEST_F(SendByFtpPassive, ADataConnectionThatNeverComesIsRetriedInPassiveAfterTheTimeOut)
{
    const struct {
        const char* what;
        Server::Step store;
        Lines lines;
    } cases[] = {
        // The server announces the transfer and never connects.
        { "after 150", Server::Store("150 Opening", "226 Done", Server::DataFrom::Nobody),
            { "PORT 127,0,0,1,*", "STOR image_0007.jpg" } },
        // The server tries to connect before it answers STOR, and never gets through.
        { "before any reply", Server::Answer(""), { "PORT 127,0,0,1,*", "STOR image_0007.jpg" } },
    };
    // The data connection times out, and so does the reply to STOR where the
    // server never answers it; every other reply comes, and gets seconds.
    ftp.setTimeouts({ 3000, 2000, 300, 3000 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        taken.clear();
        ftp.ForgetPassiveServers();
        // The retry does not reuse the control connection: it connects and logs in again, sends
        // the failed file from the start, and the second file follows on that same connection.
        Server server(Then(LoggedIn(),
            { Server::Answer("200 PORT ok"), c.store, Server::NextConnection(), Server::Send("220 Ready"),
                Server::Answer("331 Password required for anna"), Server::Answer("230 Logged in"),
                Server::Answer("200 Type set to I"), Server::Answer("250 Folder changed"),
                Server::Passive(Epsv), Server::Store("150 Opening", "226 Done"), Server::Passive(Epsv),
                Server::Store("150 Opening", "226 Done") }));

        // The second file of the pair goes in passive mode at once.
        EXPECT_EQ(Deliver(server, { "image_0007.jpg", "vimage_0007.jpg" }), "<no error>");
        server.Finish();
        EXPECT_EQ(Masked(server.Lines()),
            Join({ AfterLogin(c.lines), { "<next connection>" },
                AfterLogin({ "EPSV", "STOR image_0007.jpg", "EPSV", "STOR vimage_0007.jpg" }) }));
        EXPECT_EQ(server.Stored().at("image_0007.jpg"), archived);
        EXPECT_EQ(server.Stored().at("vimage_0007.jpg"), thumbnail);
        // Two files went in passive mode, but the callback is told once, for the server.
        EXPECT_EQ(taken, std::vector<std::string> { "127.0.0.1" });
    }
}

TEST_F(SendByFtpPassive, WhenPassiveFailsTooTheActiveErrorIsShownAndNothingIsRemembered)
{
    // Three connections: active mode refused, then EPSV and PASV both refused, then a second
    // delivery that is cut off after USER.
    Server server(
        Then(Then(LoggedIn(), { Server::Answer("500 Illegal PORT command."), Server::NextConnection() }),
            Then(LoggedIn(),
                { Server::Answer("500 EPSV not understood"), Server::Answer("500 PASV not understood"),
                    Server::NextConnection(), Server::Send("220 Ready"), Server::CloseAfterLine() })));

    // This is the text of the first connection's refusal, not "PASV not understood" from the
    // retry.
    EXPECT_EQ(Deliver(server, { "image.jpg" }), "Illegal PORT command.");
    EXPECT_TRUE(taken.empty());
    // A server is remembered only once passive mode has worked; a failed retry must not change how
    // the next delivery starts.
    EXPECT_FALSE(ftp.RemembersPassive("127.0.0.1"));
    EXPECT_FALSE(ftp.Connected());
    // The script closes this connection early, so the delivery cannot succeed. Its result is
    // dropped and only the line it sent is compared below.
    Deliver(server, { "image.jpg" });
    server.Finish();
    EXPECT_EQ(Masked(server.Lines()),
        Join({ AfterLogin({ "PORT 127,0,0,1,*" }), { "<next connection>" }, AfterLogin({ "EPSV", "PASV" }),
            { "<next connection>" }, { "USER anna" } }));
}

TEST_F(SendByFtpPassive, AServerThatRefusesAuthTlsGetsNoUserNameInTheClear)
{
    destination.tls = true;
    Server server({ Server::Send("220 Ready"), Server::Answer("500 AUTH not understood.") });

    // The server's text follows the fixed French sentence without its reply code: "500 AUTH not
    // understood." gives "AUTH not understood."
    EXPECT_EQ(Deliver(server, { "image.jpg" }),
        "Le serveur FTP refuse le chiffrement (AUTH TLS) : AUTH not understood.");
    server.Finish();
    // AUTH TLS has to be the only line: a USER or PASS after the refusal would travel unencrypted.
    EXPECT_EQ(server.Lines(), Lines { "AUTH TLS" });
    EXPECT_TRUE(server.ClientClosed());
}

TEST_F(SendByFtpPassive, AServerThatDoesNotStartTlsAfterAcceptingItGetsNothingMore)
{
    const struct {
        const char* what;
        std::vector<Server::Step> script;
        std::string error;
        int replyMs; // short only where the reply is to time out
    } cases[] = {
        { "silent in the handshake",
            { Server::Send("220 Ready"), Server::Answer("234 Proceed."), Server::Hang() }, "Read Timeout",
            300 },
        // Bytes in the clear after 234 would be taken as sent under TLS.
        { "clear text after 234",
            { Server::Send("220 Ready"), Server::Answer("234 Proceed.\r\n230 Logged in without TLS.") },
            "Le serveur FTP a envoyé des données en clair avant le début du chiffrement.", 3000 },
    };
    destination.tls = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the silent case has to wait for its time-out, so it gets 300 ms; the other keeps
        // 3000 so that a slow reply is not mistaken for silence.
        ftp.setTimeouts({ 3000, c.replyMs, 3000, 3000 });
        Server server(c.script);
        EXPECT_EQ(Deliver(server, { "image.jpg" }), c.error);
        server.Finish();
        // Then at most the start of a handshake, never a command.
        ASSERT_FALSE(server.Lines().empty());
        // front() on an empty vector is undefined, which is why the check above is an ASSERT that
        // ends the test.
        EXPECT_EQ(server.Lines().front(), "AUTH TLS");
        // The server records whatever bytes arrive as lines. A TLS record starts with its type,
        // 0x16 for a handshake, then 0x03 as the first byte of the version, so a command in clear
        // text cannot match.
        for (std::size_t i = 1; i < server.Lines().size(); ++i)
            EXPECT_TRUE(server.Lines()[i].starts_with("\x16\x03")) << "a TLS handshake record";
        EXPECT_FALSE(ftp.Connected());
    }
}

TEST_F(SendByFtpPassive, AFingerprintThatIsNot64HexadecimalDigitsIsRefusedBeforeConnecting)
{
    const std::string digits = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    std::string paired;
    // Puts a colon between pairs of digits, so 012345 would become 01:23:45. The 64 digits give 32
    // pairs and 31 colons, 95 characters.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        paired += (i > 0 ? ":" : "") + digits.substr(i, 2);
    destination.tls = true;
    // Near misses: 63 digits, 65 digits, a letter outside a to f, a space before, a newline after,
    // a dash for the last digit, a label in front. The shifted value, paired.substr(1) + "0",
    // still has 64 digits and 95 characters, but its colons stand in the wrong places.
    for (const std::string& fingerprint : { digits.substr(1), digits + "0", "g" + digits.substr(1),
             " " + digits, digits + "\n", paired.substr(0, paired.size() - 1) + "-",
             "sha256 Fingerprint=" + paired, paired.substr(1) + "0", std::string("toto") }) {
        SCOPED_TRACE(fingerprint);
        destination.fingerprint = fingerprint;
        // The script would accept a whole login, so a client that did connect would get answers
        // and be noticed.
        Server server(LoggedIn());
        const std::string error = Deliver(server, { "image.jpg" });
        server.Finish();
        // Only the setting's name and the expected format are looked for; the rest of the message
        // may change without breaking the test.
        EXPECT_NE(error.find("\"Empreinte\""), std::string::npos) << error;
        EXPECT_NE(error.find("64 chiffres hexadécimaux"), std::string::npos) << error;
        EXPECT_FALSE(server.ClientConnected());
    }
}

TEST_F(SendByFtpPassive, FailuresLeaveNoDescriptorOpen)
{
    // The replies that come get seconds; the one that does not costs as much.
    ftp.setTimeouts({ 3000, 2000, 300, 3000 });
    const std::vector<Server::Step> scripts[] = {
        Then(LoggedIn(),
            { Server::Answer("500 Illegal PORT command."), Server::NextConnection(), Server::Hang() }),
        Then(LoggedIn(),
            { Server::Answer("200 PORT ok"),
                Server::Store("150 Opening", "226 Done", Server::DataFrom::Nobody) }),
        { Server::Send("220 Ready"), Server::Answer("500 AUTH not understood.") },
    };
    // Counted before any server exists, as the figure to return to after each failure.
    const int before = OpenDescriptors();
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
        SCOPED_TRACE(i);
        // Only the last script, at index 2, answers AUTH TLS; the other two expect a login in the
        // clear.
        destination.tls = i == 2;
        {
            // The inner block destroys the server before the next count, so its own sockets and
            // pipe are gone. The client lives on, so a descriptor it failed to close still shows.
            Server server(scripts[i]);
            EXPECT_NE(Deliver(server, { "image.jpg" }), "<no error>");
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
}
