// The outbox's file: what it reads, what it writes, and when.

#include "run/Outbox.h"

#include "QtFileBytes.h"
#include "ScratchFolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>

namespace {
// Expected first line of a saved file. The tests compare whole files byte for byte, so a change to
// the wording written by the outbox must be made here too.
const std::string header = "# Torvelle: numbered pairs waiting to be sent again, oldest first "
                           "(ftp: the FTP server, lan: the network folder)\n";

// One text and the two queues it must give. The name becomes part of the test's name, so it has to
// be unique and made of letters and digits.
struct ParseCase {
    const char* name;
    const char* text;
    std::deque<std::int32_t> ftp;
    std::deque<std::int32_t> share;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutboxParse : public testing::TestWithParam<ParseCase> { };

TEST_P(OutboxParse, ReadsOnlyWellFormedLinesInTheirOrder)
{
    std::deque<std::int32_t> ftp;
    std::deque<std::int32_t> share;
    Outbox::Parse(GetParam().text, ftp, share);
    EXPECT_EQ(ftp, GetParam().ftp);
    EXPECT_EQ(share, GetParam().share);
}

// A bad line is skipped without ending the parse. 2147483647, the largest 32-bit signed value, is
// kept while 2147483648 is dropped; "lan 07" gives 7, but a second space, a trailing letter or
// capitals make a line invalid.
INSTANTIATE_TEST_SUITE_P(Texts, OutboxParse,
    testing::Values(ParseCase { "Empty", "", {}, {} },
        ParseCase { "AsWritten", "# a comment\nftp 3\nftp 1\nlan 2\n", { 3, 1 }, { 2 } },
        ParseCase { "CarriageReturnsAndNoFinalLineEnd", "lan 5\r\nftp 6", { 6 }, { 5 } },
        ParseCase { "ANumberTwiceKeepsItsFirstPlace", "ftp 4\nftp 2\nftp 4\n", { 4, 2 }, {} },
        ParseCase { "ZeroNegativeAndOutOfRange", "ftp 0\nftp -3\nftp 2147483648\nftp 2147483647\n",
            { 2147483647 }, {} },
        ParseCase { "NotNumbersOrUnknownPlaces", "ftp 1x\nftp  2\nsftp 3\nFTP 4\nlan\nlan 07\n", {}, { 7 } },
        ParseCase { "NotText", "\x01\x02\xff\nftp 8\n", { 8 }, {} }),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Follows one outbox through its file's life: additions reach the disk by themselves, removals
// need Save, and saving an empty outbox deletes the file.
TEST(OutboxFile, EachAdditionIsWrittenAtOnceAndTheFileGoesWhenNothingWaits)
{
    const ScratchFolder folder;
    const QString path = QString::fromStdString(folder.File(Outbox::FileName));
    Outbox outbox;
    outbox.Load(folder.Folder());
    EXPECT_TRUE(outbox.Empty());
    EXPECT_FALSE(QFileInfo::exists(path)) << "loading makes no file";

    EXPECT_TRUE(outbox.Add(PairDestination::Ftp, 12));
    EXPECT_TRUE(outbox.Add(PairDestination::Share, 12));
    EXPECT_TRUE(outbox.Add(PairDestination::Ftp, 3));
    EXPECT_FALSE(outbox.Add(PairDestination::Ftp, 12)) << "a slot waits once";
    // Lines are grouped by destination, ftp before lan, and keep the order of addition within each
    // group, so "ftp 3" precedes "lan 12" although it was added later.
    EXPECT_EQ(ReadBytes(path), QByteArray::fromStdString(header + "ftp 12\nftp 3\nlan 12\n"));
    // Three entries wait, but number 12 waits for both destinations and counts once: 12 and 3 make
    // 2 pairs.
    EXPECT_EQ(outbox.WaitingPairs(), 2) << "pairs, whichever destinations they wait for";
    EXPECT_EQ(outbox.Waiting(PairDestination::Ftp), 2);
    // Oldest means first added, not lowest number: 12 comes before 3.
    EXPECT_EQ(outbox.Oldest(PairDestination::Ftp), 12);

    // Another program (a restart) reads the same.
    Outbox again;
    again.Load(folder.Folder());
    EXPECT_EQ(again.Oldest(PairDestination::Ftp), 12);
    EXPECT_TRUE(again.Contains(PairDestination::Share, 12));
    EXPECT_EQ(again.WaitingPairs(), 2);

    // The first removal changes the queue in memory and marks it unsaved; the second finds nothing
    // and returns false.
    EXPECT_TRUE(outbox.Remove(PairDestination::Ftp, 12));
    EXPECT_FALSE(outbox.Remove(PairDestination::Ftp, 12));
    EXPECT_TRUE(outbox.Unsaved());
    EXPECT_EQ(ReadBytes(path), QByteArray::fromStdString(header + "ftp 12\nftp 3\nlan 12\n"))
        << "a removal waits for the save";
    outbox.Save();
    EXPECT_EQ(ReadBytes(path), QByteArray::fromStdString(header + "ftp 3\nlan 12\n"));
    // With the last entries gone, Save removes the file rather than leaving one with just the
    // header.
    outbox.Remove(PairDestination::Ftp, 3);
    outbox.Remove(PairDestination::Share, 12);
    outbox.Save();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(outbox.Unsaved());
}

TEST(OutboxFile, AFileThatCannotBeWrittenIsAnErrorAndThePairStillWaits)
{
    const ScratchFolder folder;
    Outbox outbox;
    // The subfolder is never created. Load accepts that without an error, so the failure first
    // appears when Add tries to write.
    outbox.Load(folder.Folder() + "missing/");
    try {
        outbox.Add(PairDestination::Share, 5);
        // FAIL records the failure and returns from the test, so an Add that does not throw cannot
        // slip through.
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
            "Le fichier d'attente des envois \"" + folder.Folder() + "missing/" + Outbox::FileName
                + "\" ne peut pas être écrit : No such file or directory.");
    }
    // The pair is queued even though Add threw, and the outbox stays marked unsaved, so the entry
    // is not lost with the failed write.
    EXPECT_TRUE(outbox.Contains(PairDestination::Share, 5));
    EXPECT_TRUE(outbox.Unsaved());
}

TEST(OutboxFile, AFileTooLargeToBeOursIsNotRead)
{
    const ScratchFolder folder;
    const QString path = QString::fromStdString(folder.File(Outbox::FileName));
    // The valid first line makes the test meaningful: if the file were read, pair 1 would wait and
    // Empty would be false. Its 6 bytes put the file 6 over MaxFileBytes.
    QByteArray big = "ftp 1\n";
    big += QByteArray(static_cast<qsizetype>(Outbox::MaxFileBytes), '#');
    WriteBytes(path, big);
    Outbox outbox;
    outbox.Load(folder.Folder());
    EXPECT_TRUE(outbox.Empty());
    EXPECT_EQ(ReadBytes(path).size(), big.size()) << "left as it is";
}

TEST(OutboxText, TheJournalAndTheWindowSayIt)
{
    // Numbers are padded to at least four digits, so 12 becomes 0012 while 10000 keeps its five;
    // the phrase for the destination is inserted unchanged.
    EXPECT_EQ(CaughtUpLine(12, QStringLiteral("par ftp")),
        QStringLiteral(" - Image image_0012.jpg rattrapée par ftp."));
    EXPECT_EQ(CaughtUpLine(10000, QStringLiteral("sur le réseau")),
        QStringLiteral(" - Image image_10000.jpg rattrapée sur le réseau."));
    EXPECT_EQ(WaitingText(12), QStringLiteral("En attente : 12"));
    // Zero waiting pairs gives an empty text, not "En attente : 0".
    EXPECT_EQ(WaitingText(0), QString());
}
} // namespace
