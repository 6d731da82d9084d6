#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// Where a numbered pair goes: the server of the FTP settings (FTP, FTPS or
// SFTP) or the network folder.
enum class PairDestination { Ftp, Share };

// The numbered pairs (image_N.jpg, vimage_N.jpg) that a destination did not
// receive whole, by slot number, oldest first, per destination. Kept in a small
// text file in the program's folder (FileName), one line per waiting pair
// ("ftp 12", "lan 12"), replaced whole and synced at each save, so that it
// survives a stop, a restart and a kill -9. A slot holds the pair as it now
// stands in the program's folder: a pair made again under the same number
// (the ring came round) waits once, in the place of the first.
class Outbox {
public:
    static constexpr const char* FileName = "torvelle-outbox.txt";
    // A file larger than this is not ours to read: it is left as it is and
    // the outbox starts empty (the next save replaces it).
    static constexpr std::size_t MaxFileBytes = 4 * 1024 * 1024;

    // folder: the program's folder, ending in "/" (bytes of the path).
    explicit Outbox(std::string folder = {});

    // Reads the file of the folder; an absent file is an empty outbox. Lines
    // that are not "ftp N" or "lan N" with 0 < N < 2^31 are passed over.
    void Load(const std::string& folder);
    const std::string& Path() const { return path; }

    // The pair waits for the destination; saved at once unless told not to.
    // Answers whether it was not waiting already. Throws Exception when the
    // file cannot be written (the pair waits in memory all the same).
    bool Add(PairDestination destination, std::int32_t number, bool save = true);
    // The destination confirmed the pair: it leaves the outbox. Saved by the
    // next Save (sending it again after a kill costs nothing but the time).
    bool Remove(PairDestination destination, std::int32_t number);
    bool Contains(PairDestination destination, std::int32_t number) const;
    std::optional<std::int32_t> Oldest(PairDestination destination) const;
    int Waiting(PairDestination destination) const;
    // The pairs that wait for at least one destination.
    int WaitingPairs() const;
    bool Empty() const { return ftp.empty() && share.empty(); }

    // Writes what changed since the last save: the file replaced and synced,
    // or removed when nothing waits. Throws Exception when it cannot.
    void Save();
    bool Unsaved() const { return unsaved; }

    // The file's text for these lists, and the lists read from a file's text.
    static std::string Text(const std::deque<std::int32_t>& ftp, const std::deque<std::int32_t>& share);
    static void Parse(
        const std::string& text, std::deque<std::int32_t>& ftp, std::deque<std::int32_t>& share);

private:
    std::deque<std::int32_t>& Queue(PairDestination destination);
    const std::deque<std::int32_t>& Queue(PairDestination destination) const;

    std::string path;
    std::deque<std::int32_t> ftp;
    std::deque<std::int32_t> share;
    bool unsaved = false;
};

// The names of the numbered pair N: image_N.jpg, then vimage_N.jpg.
std::vector<std::string> PairNames(std::int32_t number);

// "image_0012.jpg rattrapée par ftp." and the like: the journal line of a pair
// sent again, the way named as the tick's own lines name it ("ftp", "sftp",
// "sur le réseau").
QString CaughtUpLine(std::int32_t number, const QString& way);

// "En attente : 12", or nothing when no pair waits.
QString WaitingText(int pairs);
