/*
 * Keeps two queues of slot numbers, one for each destination, and mirrors them in one text file. A
 * change in a queue marks memory as ahead of the file, and Save clears that mark only once the
 * file is replaced or removed, so a failed write is tried again by the next Save. Text and Parse
 * are the two directions of the same format. A number stands at most once in a queue: Add checks
 * this in memory, and Parse checks it within the text it reads.
 */
#include "run/Outbox.h"

#include "imaging/NumberedName.h"
#include "platform/Exception.h"
#include "platform/FileIo.h"
#include "platform/ReplaceFile.h"
#include "platform/SmallFile.h"
#include "platform/SystemText.h"
#include "run/RunValues.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <set>
#include <unistd.h>

namespace {
const std::string FtpKey = "ftp";
const std::string ShareKey = "lan";
const std::string Header = "# Torvelle: numbered pairs waiting to be sent again, oldest first "
                           "(ftp: the FTP server, lan: the network folder)\n";

std::string NotWrittenText(const std::string& path, int error)
{
    return "Le fichier d'attente des envois \"" + path
        + "\" ne peut pas être écrit : " + SystemDescription(error);
}

// from_chars accepts no leading blank or plus sign and stops at the first foreign character, which
// the test on end then refuses: "12" gives 12, while "12x", " 12", "0" and "2147483648" give
// nothing.
std::optional<std::int32_t> ReadNumber(std::string_view text)
{
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number <= 0)
        return std::nullopt;
    return number;
}
} // namespace

// An empty folder leaves the path empty, and Save then returns without writing: such an outbox
// lives in memory until Load gives it a folder.
Outbox::Outbox(std::string folder)
    : path(folder.empty() ? std::string() : folder + FileName)
{
}

void Outbox::Load(const std::string& folder)
{
    path = folder + FileName;
    // Emptied first, because Parse appends to the lists it is given.
    ftp.clear();
    share.clear();
    unsaved = false;
    // Absent, unreadable or too large: not ours to read, and the outbox starts empty.
    std::string text;
    if (!ReadSmallFile(path, MaxFileBytes, text))
        return;
    Parse(text, ftp, share);
}

std::deque<std::int32_t>& Outbox::Queue(PairDestination destination)
{
    return destination == PairDestination::Ftp ? ftp : share;
}

const std::deque<std::int32_t>& Outbox::Queue(PairDestination destination) const
{
    return destination == PairDestination::Ftp ? ftp : share;
}

bool Outbox::Add(PairDestination destination, std::int32_t number, bool save)
{
    // A number already waiting keeps its place, and the return comes before Save, so changes left
    // unsaved earlier are not written by this call.
    if (Contains(destination, number))
        return false;
    Queue(destination).push_back(number);
    unsaved = true;
    if (save)
        Save();
    return true;
}

bool Outbox::Remove(PairDestination destination, std::int32_t number)
{
    std::deque<std::int32_t>& queue = Queue(destination);
    const auto found = std::find(queue.begin(), queue.end(), number);
    if (found == queue.end())
        return false;
    queue.erase(found);
    unsaved = true;
    return true;
}

bool Outbox::Contains(PairDestination destination, std::int32_t number) const
{
    const std::deque<std::int32_t>& queue = Queue(destination);
    return std::find(queue.begin(), queue.end(), number) != queue.end();
}

std::optional<std::int32_t> Outbox::Oldest(PairDestination destination) const
{
    const std::deque<std::int32_t>& queue = Queue(destination);
    if (queue.empty())
        return std::nullopt;
    return queue.front();
}

int Outbox::Waiting(PairDestination destination) const
{
    return static_cast<int>(Queue(destination).size());
}

int Outbox::WaitingPairs() const
{
    // A pair that waits for both destinations counts once: ftp 3, 5 and lan 5, 8 make 3 pairs, not
    // 4.
    std::set<std::int32_t> numbers(ftp.begin(), ftp.end());
    numbers.insert(share.begin(), share.end());
    return static_cast<int>(numbers.size());
}

void Outbox::Save()
{
    if (!unsaved || path.empty())
        return;
    // An empty outbox is stored as no file at all, so a file already gone (ENOENT) counts as
    // success.
    if (Empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Exception(NotWrittenText(path, errno));
        unsaved = false;
        return;
    }
    const std::string text = Text(ftp, share);
    const ReplaceOutcome outcome = ReplaceFile(path,
        [&text](int fd) { return WriteAll(fd, text.data(), text.size()) ? 0 : errno; }, { .sync = true });
    if (!outcome)
        throw Exception(NotWrittenText(path, outcome.error));
    unsaved = false;
}

std::string Outbox::Text(const std::deque<std::int32_t>& ftp, const std::deque<std::int32_t>& share)
{
    std::string text = Header;
    for (const std::int32_t number : ftp)
        text += FtpKey + ' ' + std::to_string(number) + '\n';
    for (const std::int32_t number : share)
        text += ShareKey + ' ' + std::to_string(number) + '\n';
    return text;
}

void Outbox::Parse(const std::string& text, std::deque<std::int32_t>& ftp, std::deque<std::int32_t>& share)
{
    std::set<std::int32_t> seenFtp;
    std::set<std::int32_t> seenShare;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Without this, a line ending in CR LF would leave "12\r" for ReadNumber, which refuses
        // it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, blank);
        // The header needs no case of its own: its key is "#" and the words after the blank are no
        // number, so it is passed over.
        const std::optional<std::int32_t> number = ReadNumber(line.substr(blank + 1));
        if (!number)
            continue;
        // insert answers false for a repeat, so the oldest place wins: "ftp 4", "ftp 9", "ftp 4"
        // gives 4, 9. The same number may still stand in the other list.
        if (key == FtpKey && seenFtp.insert(*number).second)
            ftp.push_back(*number);
        else if (key == ShareKey && seenShare.insert(*number).second)
            share.push_back(*number);
    }
}

std::vector<std::string> PairNames(std::int32_t number)
{
    return { NumberedName("image_", number), NumberedName("vimage_", number) };
}

QString CaughtUpLine(std::int32_t number, const QString& way)
{
    return QStringLiteral(" - Image ") + QString::fromStdString(NumberedName("image_", number))
        + QStringLiteral(" rattrapée ") + way + QLatin1Char('.');
}

QString WaitingText(int pairs)
{
    return pairs > 0 ? QStringLiteral("En attente : %1").arg(pairs) : QString();
}
