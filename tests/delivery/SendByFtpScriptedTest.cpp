// SendByFtp against a scripted server: the exact lines on the wire and every failure.
#include "ClosedPort.h"
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "ScratchFolder.h"
#include "ScriptedFtpServer.h"
#include "ScriptedFtpSteps.h"
#include "delivery/SendByFtp.h"

#include <gtest/gtest.h>
#include <regex>

using namespace std::string_literals;

namespace {
// Runs SendByFtp against a server that plays a fixed script of replies, then compares the lines it
// received, the files it stored and the resulting error text with what the test expects. The
// fixture writes three local pictures. Send points the client at the server's port, makes the
// call, turns its outcome into a string and finishes the server. A test therefore builds its
// server first, calls Send, and only then reads the server's record. One client serves all the
// calls within a test, so a loop over failures also checks that each failure leaves the client
// able to connect again.
class SendByFtpScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three pictures differ in size and seed, so a file stored under another's name fails
        // the comparison.
        WriteByteString(base.Folder() + "image.jpg", picture);
        WriteByteString(base.Folder() + "image_0007.jpg", archived);
        WriteByteString(base.Folder() + "vimage_0007.jpg", thumbnail);
        // Tests that wait for a limit to run out lower it before calling Send: the third for a
        // data connection that does not come, the fourth for a server that stops reading.
        ftp.setTimeouts({ 3000, 3000, 3000, 3000 });
    }

    // Gives "<no error>" or the text of the failure. The server is finished before the return, so
    // callers can read its lines and files straight afterwards.
    std::string Send(Server& server, const std::vector<std::string>& names)
    {
        ftp.setPort(server.Port());
        // The failure is caught as text here, so that Finish runs after a refused delivery as well
        // as after a good one.
        const std::string error = ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), names); });
        server.Finish();
        return error;
    }

    // Names are appended to Folder() with no separator, so the path it gives has to end with a
    // slash.
    ScratchFolder base;
    FtpClient ftp;
    // Server, user, password and folder, in that order. The mode is left at its default, which
    // must be active: the scripts answer PORT, and the expected lines contain it. Tests change the
    // fields before calling Send.
    FtpDestination destination { "127.0.0.1", "anna", "secret", "/pub" };
    const std::string picture = BinaryPicture(30000, 1);
    const std::string archived = BinaryPicture(20000, 2);
    const std::string thumbnail = BinaryPicture(2000, 3);
};
} // namespace

TEST_F(SendByFtpScripted, OneFileTravelsInTheWireOrderAndTheConnectionEndsWithoutQuit)
{
    // Each Answer replies to one client line in turn: 331 to USER, 230 to PASS, 200 to TYPE, 250
    // to CWD, 200 to PORT; Store then handles STOR. The greeting takes two lines, and the client
    // may send USER only once the one starting "220 " has come.
    Server server(Then({ Server::Send("220-Welcome to the\r\n220 picture server") },
        { Server::Answer("331 Password required"), Server::Answer("230 Logged in"),
            Server::Answer("200 Type I"), Server::Answer("250 CWD ok"), Server::Answer("200 PORT ok"),
            Server::Store("150 Opening BINARY connection", "226 Transfer complete") }));

    EXPECT_EQ(Send(server, { "image.jpg" }), "<no error>");
    // The last two numbers of PORT give the data port, which changes from run to run, so Masked
    // replaces them with "*". The whole list is compared, so a QUIT at the end would fail here.
    EXPECT_EQ(Masked(server.Lines()), AfterLogin({ "PORT 127,0,0,1,*", "STOR image.jpg" }));
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_EQ(server.Stored().at("image.jpg"), picture);
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(SendByFtpScripted, ArchivedPairTravelsInOneConnectionInItsOrder)
{
    // Both 150 and 125 must be taken as the start of a transfer, and both 226 and 250 as its end.
    // The first final reply has two lines: a client that stopped reading after "226-Transfer
    // complete" would take "226 Bye for now" as the answer to its second PORT.
    Server server(Then(LoggedIn(),
        { Server::Answer("200 PORT ok"),
            Server::Store("150 Opening", "226-Transfer complete\r\n226 Bye for now"),
            Server::Answer("200 PORT ok"), Server::Store("125 Data connection open", "250 Stored") }));

    EXPECT_EQ(Send(server, { "image_0007.jpg", "vimage_0007.jpg" }), "<no error>");
    // The login appears once, but PORT comes before each STOR, since every file needs a data
    // connection of its own.
    EXPECT_EQ(Masked(server.Lines()),
        AfterLogin(
            { "PORT 127,0,0,1,*", "STOR image_0007.jpg", "PORT 127,0,0,1,*", "STOR vimage_0007.jpg" }));
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_EQ(server.Stored().at("image_0007.jpg"), archived);
    EXPECT_EQ(server.Stored().at("vimage_0007.jpg"), thumbnail);
}

TEST_F(SendByFtpScripted, NoPasswordIsSentWhenTheUserNameAloneLogsIn)
{
    // The 230 comes in answer to USER, so the login is already complete. A client that still sent
    // PASS would use up the reply meant for TYPE, and the list of lines would differ.
    Server server({ Server::Send("220 Ready"), Server::Answer("230 Anonymous access granted"),
        Server::Answer("200 Type I"), Server::Answer("250 CWD ok"), Server::Answer("200 PORT ok"),
        Server::Store("150 Opening", "226 Done") });

    EXPECT_EQ(Send(server, { "image.jpg" }), "<no error>");
    EXPECT_EQ(Masked(server.Lines()),
        (Lines { "USER anna", "TYPE I", "CWD /pub", "PORT 127,0,0,1,*", "STOR image.jpg" }));
    EXPECT_EQ(server.Stored().at("image.jpg"), picture);
}

TEST_F(SendByFtpScripted, EmptySettingsAreSentAsTheyStand)
{
    // An empty user or folder is neither skipped nor replaced by a default: the commands go out as
    // "USER " and "CWD ", with the space and nothing after it.
    destination.user = "";
    destination.folder = "";
    Server server({ Server::Send("220 Ready"), Server::Answer("230 In"), Server::Answer("200 Type I"),
        Server::Answer("250 CWD ok"), Server::Answer("200 PORT ok"),
        Server::Store("150 Opening", "226 Done") });

    EXPECT_EQ(Send(server, { "image.jpg" }), "<no error>");
    EXPECT_EQ(
        Masked(server.Lines()), (Lines { "USER ", "TYPE I", "CWD ", "PORT 127,0,0,1,*", "STOR image.jpg" }));
}

TEST_F(SendByFtpScripted, AReplyOutsideTheAcceptedCodesEndsTheCallWithTheServersText)
{
    // Two names are passed although each script fails at the first file or earlier, so that a
    // client which went on to the second would be noticed.
    const std::vector<std::string> pair = { "image_0007.jpg", "vimage_0007.jpg" };
    const struct {
        const char* what;
        std::vector<Server::Step> script;
        // The server's text without its codes, the lines joined by a line feed: "530-Login
        // incorrect.\r\n530 Try again later." becomes "Login incorrect.\nTry again later." When
        // the failure follows the data, a sentence on the fate of the partial file is added.
        std::string error;
        Lines lines; // everything the server received: nothing after the refusal
    } cases[] = {
        { "greeting", { Server::Send("421 Too many users, try later.") }, "Too many users, try later.", {} },
        { "user", { Server::Send("220 Ready"), Server::Answer("530 Not this user.") }, "Not this user.",
            { "USER anna" } },
        { "password, on two lines",
            { Server::Send("220 Ready"), Server::Answer("331 Password"),
                Server::Answer("530-Login incorrect.\r\n530 Try again later.") },
            "Login incorrect.\nTry again later.", { "USER anna", "PASS secret" } },
        { "type",
            { Server::Send("220 Ready"), Server::Answer("331 Password"), Server::Answer("230 In"),
                Server::Answer("504 Type not implemented.") },
            "Type not implemented.", { "USER anna", "PASS secret", "TYPE I" } },
        { "folder",
            { Server::Send("220 Ready"), Server::Answer("331 Password"), Server::Answer("230 In"),
                Server::Answer("200 Type I"), Server::Answer("550 /pub: No such file or directory.") },
            "/pub: No such file or directory.", LoginLines },
        { "PORT", Then(LoggedIn(), { Server::Answer("500 Illegal PORT command.") }), "Illegal PORT command.",
            AfterLogin({ "PORT 127,0,0,1,*" }) },
        { "STOR",
            Then(LoggedIn(), { Server::Answer("200 PORT ok"), Server::Answer("553 Could not create file.") }),
            "Could not create file.", AfterLogin({ "PORT 127,0,0,1,*", "STOR image_0007.jpg" }) },
        // After STOR the server may hold an empty or partial file: it is removed.
        { "426 after the data",
            Then(LoggedIn(),
                { Server::Answer("200 PORT ok"),
                    Server::Store("150 Opening", "426 Connection closed; transfer aborted."),
                    Server::Answer("250 DELE command successful") }),
            "Connection closed; transfer aborted.\nLe fichier incomplet \"image_0007.jpg\" a été supprimé du "
            "serveur FTP.",
            AfterLogin({ "PORT 127,0,0,1,*", "STOR image_0007.jpg", "DELE image_0007.jpg" }) },
        { "450 after the data, DELE refused",
            Then(LoggedIn(),
                { Server::Answer("200 PORT ok"), Server::Store("150 Opening", "450 File unavailable."),
                    Server::Answer("550 image_0007.jpg: Permission denied") }),
            "File unavailable.\nLe fichier incomplet \"image_0007.jpg\" n'a pas pu être supprimé du serveur "
            "FTP : "
            "image_0007.jpg: Permission denied",
            AfterLogin({ "PORT 127,0,0,1,*", "STOR image_0007.jpg", "DELE image_0007.jpg" }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Server server(c.script);
        EXPECT_EQ(Send(server, pair), c.error);
        EXPECT_EQ(Masked(server.Lines()), c.lines);
        EXPECT_TRUE(server.ClientClosed());
        // Only the second name is checked, because in the last rows the first file's data did
        // travel before the refusal.
        EXPECT_EQ(server.Stored().count("vimage_0007.jpg"), 0u);
        EXPECT_FALSE(ftp.Connected());
    }
}

TEST_F(SendByFtpScripted, TheNextCallConnectsAfreshAfterAFailure)
{
    Server first({ Server::Send("220 Ready"), Server::Answer("331 Password"), Server::Answer("230 In"),
        Server::Answer("200 Type I"), Server::Answer("550 No such folder.") });
    EXPECT_EQ(Send(first, { "image.jpg" }), "No such folder.");

    // A different server on its own port. Nothing of the failed session may be reused, so the full
    // login has to appear again in this server's lines.
    Server second(
        Then(LoggedIn(), { Server::Answer("200 PORT ok"), Server::Store("150 Opening", "226 Done") }));
    EXPECT_EQ(Send(second, { "image.jpg" }), "<no error>");
    EXPECT_EQ(Masked(second.Lines()), AfterLogin({ "PORT 127,0,0,1,*", "STOR image.jpg" }));
    EXPECT_EQ(second.Stored().at("image.jpg"), picture);
}

TEST_F(SendByFtpScripted, AServerThatClosesIsReportedAsClosed)
{
    // The connection is dropped after the USER line with no reply at all, so there is no server
    // text to report and the error describes the closing instead.
    Server server({ Server::Send("220 Ready"), Server::CloseAfterLine() });
    EXPECT_EQ(Send(server, { "image.jpg" }), "Connection Closed Gracefully.");
    EXPECT_EQ(server.Lines(), Lines { "USER anna" });
}

TEST_F(SendByFtpScripted, SilenceEndsAtTheTimeOut)
{
    // Starts with a line feed because it is appended to "Read Timeout". It applies only when data
    // was sent and its outcome is unknown; the row where no data connection came also sent STOR,
    // yet expects no such note.
    const std::string mayBeLeft
        = "\nLe fichier \"image.jpg\" est peut-être resté incomplet sur le serveur FTP.";
    const struct {
        const char* what;
        std::vector<Server::Step> script;
        Lines lines;
        // Empty by default, so the rows that expect the bare time-out message can leave it out.
        std::string note = {}; // after "Read Timeout"
    } cases[] = {
        { "no greeting", { Server::Hang() }, {} },
        { "no reply to CWD",
            { Server::Send("220 Ready"), Server::Answer("331 Password"), Server::Answer("230 In"),
                Server::Answer("200 Type I"), Server::Hang() },
            LoginLines },
        { "no data connection",
            Then(LoggedIn(),
                { Server::Answer("200 PORT ok"),
                    Server::Store("150 Opening", "226 Done", Server::DataFrom::Nobody) }),
            AfterLogin({ "PORT 127,0,0,1,*", "STOR image.jpg" }) },
        // The control connection is out of step: no DELE, whose reply could not be told
        // from the late final reply.
        { "no final reply",
            Then(LoggedIn(), { Server::Answer("200 PORT ok"), Server::Store("150 Opening", "") }),
            AfterLogin({ "PORT 127,0,0,1,*", "STOR image.jpg" }), mayBeLeft },
    };
    // The data connection and the final reply time out; every other reply
    // comes, and gets seconds (a machine under load, an emulated processor).
    ftp.setTimeouts({ 3000, 2000, 300, 3000 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Server server(c.script);
        EXPECT_EQ(Send(server, { "image.jpg" }), "Read Timeout" + c.note);
        EXPECT_EQ(Masked(server.Lines()), c.lines);
        EXPECT_TRUE(server.ClientClosed());
    }
}

TEST_F(SendByFtpScripted, ADataConnectionFromAnotherAddressGetsNothing)
{
    // In active mode the client listens, so the first to connect need not be the server. The
    // stranger comes first here, and dropping it must not end the wait: the server's own
    // connection follows and still has to receive the whole picture.
    Server server(Then(LoggedIn(),
        { Server::Answer("200 PORT ok"),
            Server::Store("150 Opening", "226 Done", Server::DataFrom::IntruderThenServer) }));

    EXPECT_EQ(Send(server, { "image.jpg" }), "<no error>");
    EXPECT_TRUE(server.IntruderWasDropped());
    EXPECT_EQ(server.IntruderReceived(), "");
    EXPECT_EQ(server.Stored().at("image.jpg"), picture);
}

TEST_F(SendByFtpScripted, OnlyAnIntruderConnectingEndsAtTheTimeOut)
{
    // Only the wait for the data connection is shortened, since this test has to sit through it.
    // Dropping the stranger counts as no connection, so the error is the same as when nobody
    // connects.
    ftp.setTimeouts({ 3000, 3000, 500, 3000 });
    Server server(Then(LoggedIn(),
        { Server::Answer("200 PORT ok"),
            Server::Store("150 Opening", "226 Done", Server::DataFrom::IntruderOnly) }));

    EXPECT_EQ(Send(server, { "image.jpg" }), "Read Timeout");
    EXPECT_TRUE(server.IntruderWasDropped());
    EXPECT_EQ(server.IntruderReceived(), "");
}

TEST_F(SendByFtpScripted, AServerThatStopsTakingTheFileEndsAtTheTimeOut)
{
    // Larger than what the loopback's socket buffers hold.
    WriteByteString(base.Folder() + "big.jpg", BinaryPicture(24 << 20, 4));
    // Shortens the limit on sending. The server accepts the data connection and never reads, so
    // the client's writes block once the buffers are full.
    ftp.setTimeouts({ 3000, 3000, 3000, 300 });
    Server server(Then(LoggedIn(),
        { Server::Answer("200 PORT ok"),
            Server::Store("150 Opening", "226 Done", Server::DataFrom::ServerWithoutReading) }));

    // A blocked write gives the system's error 110 on Linux, not the "Read Timeout" of a missing
    // reply. The final reply has not been read, so the message says the file may be incomplete and
    // does not claim a deletion.
    EXPECT_EQ(Send(server, { "big.jpg" }),
        "Socket Error # 110\nConnection timed out.\nLe fichier \"big.jpg\" est peut-être resté incomplet sur "
        "le "
        "serveur FTP.");
}

TEST_F(SendByFtpScripted, ATransferTheServerBreaksOffIsReportedWithItsText)
{
    // At 24 << 20 = 25,165,824 bytes the client is still sending when the server breaks off. The
    // error must nevertheless be the server's 426 text, not that of the failed write.
    WriteByteString(base.Folder() + "big.jpg", BinaryPicture(24 << 20, 4));
    Server server(Then(LoggedIn(),
        { Server::Answer("200 PORT ok"),
            Server::Store(
                "150 Opening", "426 Transfer aborted: disk full.", Server::DataFrom::ServerBreakingOff),
            Server::Answer("250 DELE command successful") }));

    EXPECT_EQ(Send(server, { "big.jpg", "image.jpg" }),
        "Transfer aborted: disk full.\nLe fichier incomplet \"big.jpg\" a été supprimé du serveur FTP.");
    // The 426 was read, so the control connection is in step and DELE can be sent. The second file
    // is not attempted after the failure.
    EXPECT_EQ(Masked(server.Lines()), AfterLogin({ "PORT 127,0,0,1,*", "STOR big.jpg", "DELE big.jpg" }));
}

TEST_F(SendByFtpScripted, ASettingWithALineBreakOrNulIsRefusedBeforeConnecting)
{
    const struct {
        // A pointer to member lets one loop put the bad value into a different field for each row.
        std::string FtpDestination::*field;
        const char* label;
        // A line break would end the command, and the server would read the rest as another one.
        // The last row needs the s suffix: a plain literal would stop at the NUL and leave "/pub",
        // a valid setting.
        std::string value;
    } cases[] = {
        { &FtpDestination::server, "\"Serveur\"", "127.0.0.1\r\nDELE index.htm" },
        { &FtpDestination::user, "\"Identifiant\"", "anna\r\nDELE index.htm" },
        { &FtpDestination::password, "\"Passe\"", "secret\nDELE index.htm" },
        { &FtpDestination::folder, "\"Dossier\"", "/pub\rDELE index.htm" },
        { &FtpDestination::folder, "\"Dossier\"", "/pub\0DELE index.htm"s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The good settings are put back at the end of each round, so that every row has exactly
        // one bad field.
        const FtpDestination saved = destination;
        destination.*c.field = c.value;
        // The script would let the login succeed, so a refusal can come only from the client.
        // Finish has to return even though nobody connects.
        Server server(LoggedIn());
        const std::string error = Send(server, { "image.jpg" });
        EXPECT_NE(error.find(c.label), std::string::npos) << error;
        EXPECT_NE(error.find("rien n'a été envoyé"), std::string::npos) << error;
        EXPECT_EQ(error.find("DELE"), std::string::npos) << "the refusal must not echo the setting";
        EXPECT_FALSE(server.ClientConnected());
        destination = saved;
    }
}

TEST_F(SendByFtpScripted, AMissingLocalFileEndsTheCallBeforeAnythingIsSentForIt)
{
    Server server(
        Then(LoggedIn(), { Server::Answer("200 PORT ok"), Server::Store("150 Opening", "226 Done") }));

    // The first file is delivered before the missing one is noticed. The local file must be opened
    // before PORT is sent for it, otherwise a second PORT would appear in the lines below.
    EXPECT_EQ(Send(server, { "image.jpg", "nowhere.jpg" }),
        "Cannot open file \"" + base.Folder() + "nowhere.jpg\". No such file or directory.");
    EXPECT_EQ(Masked(server.Lines()), AfterLogin({ "PORT 127,0,0,1,*", "STOR image.jpg" }));
    EXPECT_EQ(server.Stored().at("image.jpg"), picture);
    EXPECT_TRUE(server.ClientClosed());
}

TEST_F(SendByFtpScripted, ARefusedConnectionGivesTheSocketError)
{
    // A port of the test's own that nothing listens on, nor can while the test runs.
    const ClosedPort closed;
    // There is no scripted server to finish here, so the test sets the port and calls SendByFtp
    // itself instead of going through Send.
    ftp.setPort(closed.Port());
    EXPECT_EQ(ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), { "image.jpg" }); }),
        "Socket Error # 111\nConnection refused.");
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(SendByFtpScripted, AnUnknownServerNameGivesTheResolversError)
{
    // The .invalid ending is reserved for names that never resolve. The empty name must fail in
    // the same way, with a resolver error.
    for (const std::string& server : { std::string("no-such-host.invalid"), std::string() }) {
        SCOPED_TRACE(server);
        destination.server = server;
        // The resolver's code and wording vary between systems, so only the form is matched: a
        // negative number, then one line ending with a full stop.
        const std::string error
            = ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), { "image.jpg" }); });
        // getaddrinfo's own code and text: "Socket Error # -2\nName or service not known."
        EXPECT_TRUE(std::regex_match(error, std::regex("Socket Error # -[0-9]+\n[^\n]+\\."))) << error;
        EXPECT_FALSE(ftp.Connected());
    }
}

TEST_F(SendByFtpScripted, AnEndlessReplyIsCutAndReported)
{
    const std::string longLine(100000, 'A');
    // "220-" opens a reply of several lines, and no line starting "220 " ever closes it, so only
    // the client's own limit can end the reading.
    std::string manyLines = "220-Welcome\r\n";
    for (int i = 0; i < 5000; ++i)
        manyLines += " and more\r\n";

    {
        Server server({ Server::Send("220 " + longLine) });
        const std::string error = Send(server, { "image.jpg" });
        // The limit counts the code and its space, so the text kept is four bytes shorter than
        // MaxReplyLineBytes. The call fails although 220 is an accepted code, because the reply
        // was cut.
        EXPECT_EQ(error, longLine.substr(0, FtpClient::MaxReplyLineBytes - 4));
    }
    {
        Server server({ Server::Send(manyLines) });
        const std::string error = Send(server, { "image.jpg" });
        EXPECT_TRUE(error.starts_with("Welcome\n and more\n")) << error.substr(0, 100);
        // The kept lines are joined by line feeds, so a reply cut at MaxReplyLines lines contains
        // one fewer of them.
        EXPECT_EQ(
            std::count(error.begin(), error.end(), '\n'), static_cast<long>(FtpClient::MaxReplyLines) - 1);
    }
}

TEST(FtpClient, DisconnectWithoutAConnectionDoesNothing)
{
    FtpClient ftp;
    EXPECT_EQ(ftp.Port(), 21);
    EXPECT_FALSE(ftp.Connected());
    // Called twice, since disconnecting must be harmless both on a client that never connected and
    // on one already disconnected.
    ftp.Disconnect();
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
}
