// SendByFtp against a real FTP server (pyftpdlib).
#include "DeliveryTestSupport.h"
#include "FileBytes.h"
#include "PyFtpServer.h"
#include "ScratchFolder.h"
#include "delivery/SendByFtp.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Delivers files with SendByFtp to a pyftpdlib server and compares what lands in the server's
// folder with what was sent. The tests write their files into base, call Send, which returns the
// error text, then read the result under home, the server's root. The last test stands apart from
// the fixture: its server refuses active mode, and one client is kept over three deliveries.
class SendByFtpRealServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder setting is "pub", so it has to exist before a delivery changes into it.
        std::filesystem::create_directory(home.Folder() + "pub");
        server = std::make_unique<PyFtpServer>(
            PyFtpOptions { .user = "anna", .password = "s3cret", .root = home.Folder() });
        ftp.setPort(server->Port());
        ftp.setTimeouts({ 3000, 3000, 3000, 3000 });
    }

    std::string Send(const std::vector<std::string>& names)
    {
        return ErrorOf([&] { SendByFtp(ftp, destination, base.Folder(), names); });
    }

    ScratchFolder base;
    ScratchFolder home;
    // Created in SetUp because it needs the root folder prepared first. Declared after home, it is
    // destroyed before it, so the server goes before its root does.
    std::unique_ptr<PyFtpServer> server;
    FtpClient ftp;
    FtpDestination destination { "127.0.0.1", "anna", "s3cret", "pub" };
};
} // namespace

TEST_F(SendByFtpRealServer, TheArchivedPairArrivesByteForByte)
{
    const std::string archived = BinaryPicture(150000, 11);
    const std::string thumbnail = BinaryPicture(4000, 12);
    WriteByteString(base.Folder() + "image_0042.jpg", archived);
    WriteByteString(base.Folder() + "vimage_0042.jpg", thumbnail);

    EXPECT_EQ(Send({ "image_0042.jpg", "vimage_0042.jpg" }), "<no error>");
    EXPECT_EQ(ReadByteString(home.Folder() + "pub/image_0042.jpg"), archived);
    EXPECT_EQ(ReadByteString(home.Folder() + "pub/vimage_0042.jpg"), thumbnail);
    // SendByFtp leaves the client disconnected after a success too.
    EXPECT_FALSE(ftp.Connected());
}

TEST_F(SendByFtpRealServer, AnExistingFileIsReplacedByEachUpload)
{
    // The old file is longer than both uploads, 1000 and 2000 bytes, so one overwritten without
    // being cut would keep a tail and fail.
    WriteByteString(home.Folder() + "pub/image.jpg", BinaryPicture(90000, 20));
    for (unsigned round = 1; round <= 2; ++round) {
        const std::string picture = BinaryPicture(1000 * round, round);
        WriteByteString(base.Folder() + "image.jpg", picture);
        EXPECT_EQ(Send({ "image.jpg" }), "<no error>");
        EXPECT_EQ(ReadByteString(home.Folder() + "pub/image.jpg"), picture) << "round " << round;
    }
}

TEST_F(SendByFtpRealServer, AnEmptyFolderSettingStoresInTheLoginFolder)
{
    const std::string picture = BinaryPicture(5000, 30);
    WriteByteString(base.Folder() + "image.jpg", picture);
    destination.folder = "";
    EXPECT_EQ(Send({ "image.jpg" }), "<no error>");
    // The file lies in the root itself, not in pub.
    EXPECT_EQ(ReadByteString(home.Folder() + "image.jpg"), picture);
}

TEST_F(SendByFtpRealServer, RefusalsShowTheServersText)
{
    WriteByteString(base.Folder() + "image.jpg", BinaryPicture(5000, 40));
    destination.password = "wrong";
    EXPECT_EQ(Send({ "image.jpg" }), "Authentication failed.");

    destination.password = "s3cret";
    destination.folder = "missing";
    const std::string error = Send({ "image.jpg" });
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // A missing folder is neither created nor replaced by the login folder: the delivery fails
    // before anything is stored.
    EXPECT_FALSE(std::filesystem::exists(home.Folder() + "missing"));
    EXPECT_FALSE(std::filesystem::exists(home.Folder() + "image.jpg"));
}

TEST_F(SendByFtpRealServer, InPassiveModeThePairArrivesByteForByte)
{
    const std::string archived = BinaryPicture(150000, 13);
    const std::string thumbnail = BinaryPicture(4000, 14);
    WriteByteString(base.Folder() + "image_0044.jpg", archived);
    WriteByteString(base.Folder() + "vimage_0044.jpg", thumbnail);
    destination.passive = true;

    EXPECT_EQ(Send({ "image_0044.jpg", "vimage_0044.jpg" }), "<no error>");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 150000 bytes of binary data.
    EXPECT_TRUE(ReadByteString(home.Folder() + "pub/image_0044.jpg") == archived);
    EXPECT_TRUE(ReadByteString(home.Folder() + "pub/vimage_0044.jpg") == thumbnail);
}

TEST(SendByFtpRealServerRefusingPort, PicturesArriveWithoutAnySettingChangedAndPassiveIsTakenOnce)
{
    ScratchFolder base;
    ScratchFolder home;
    PyFtpServer server({ .user = "anna",
        .password = "s3cret",
        .root = home.Folder(),
        .activeMode = PyFtpOptions::ActiveMode::Refused });
    // Declared outside the loop because the memory of the passive server lives in the client; a
    // new one each round would fall back, and report it, three times.
    FtpClient ftp;
    ftp.setPort(server.Port());
    ftp.setTimeouts({ 3000, 3000, 3000, 3000 });
    const FtpDestination destination { "127.0.0.1", "anna", "s3cret", "" };
    std::vector<std::string> taken;

    for (unsigned round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Size and content change with the round (20000, 40000, 60000 bytes), so a file left from
        // the round before cannot pass.
        const std::string picture = BinaryPicture(20000 * round, 40 + round);
        WriteByteString(base.Folder() + "image.jpg", picture);
        EXPECT_EQ(ErrorOf([&] {
            SendByFtp(ftp, destination, base.Folder(), { "image.jpg" },
                [&](const std::string& name) { taken.push_back(name); });
        }),
            "<no error>");
        EXPECT_TRUE(ReadByteString(home.Folder() + "image.jpg") == picture);
    }
    // Only the first round falls back and reports it; the other two start in passive mode.
    EXPECT_EQ(taken, std::vector<std::string> { "127.0.0.1" });
}
