#pragma once

#include "run/Destination.h"
#include "run/Outbox.h"
#include "run/PublishingHost.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FtpClient;
class ServerDestination;

// How a destination fared in one tick: not tried, took everything it was
// sent, or failed (a file not stored, or the network folder not reached).
enum class DeliveryOutcome { NotTried, Worked, Failed };

// Everything a capture run publishes goes through here: the picture of a tick,
// its numbered pair, and the pairs that wait in the outbox for a destination
// that did not receive them. The publisher owns the destinations (the server
// of the FTP settings and the network folder, in that order: the journal says
// them in that order), the outbox and each destination's state in the run.
//
// A tick goes: BeginTick, PublishPicture, then, when the tick stores a pair,
// PairComing, the pair made by the caller, PublishPair (or PairNotMade); then
// Finish (which throws the failures the tick kept), CatchUp, EndTick.
//
// With the outbox on (PhotoSettings::catchUp) a destination's failure ends
// only what goes to that destination: the pair is still made and sent to the
// destinations that work, the destination that failed is not tried again in
// the same tick, and the pair is noted as waiting for it; the failures are
// kept and thrown together by Finish, one per line. With it off, the first
// failure ends the tick: its error leaves at once and nothing waits.
//
// CatchUp sends waiting pairs again, oldest first, one destination after the
// other, within a budget: a destination that failed in the tick is not tried
// again before the next one; one that was not tried in the tick is tried once
// (in a motion run at most once every DownDestinationRetryMs while it fails).
// Each pair sent again is journaled; the host is told how many wait.
class Publisher {
public:
    // In a motion run, a destination that failed is tried again at most this often.
    static constexpr int DownDestinationRetryMs = 1000;
    // Less time than this left of the budget starts no sending.
    static constexpr int MinCatchUpTryMs = 20;

    // The server of the FTP settings and the network folder.
    explicit Publisher(PublishingHost& host);
    // The destinations given, in the order the journal says them.
    Publisher(PublishingHost& host, std::vector<std::unique_ptr<Destination>> destinations);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // A tick begins: no destination tried yet.
    void BeginTick();
    // Publishes image.jpg of the program's folder to every destination that
    // takes the picture.
    void PublishPicture();
    // Whether the settings store numbered pairs anywhere: the tick then counts
    // its picture for the ring (and makes a pair when its number comes).
    bool StoresPairs() const;
    // The numbered pair N is about to be made: noted in the outbox for each
    // destination it is for before anything else (a kill from there on leaves
    // it waiting, to be sent as it then stands).
    void PairComing(std::int32_t number);
    // The pair could not be made: a failure of the tick, kept, or thrown at
    // once when the first failure ends the tick. Call it from the handler that
    // caught the error.
    void PairNotMade(const std::exception& error);
    // Sends the numbered pair N, made in the program's folder, to each
    // destination that stores pairs, and notes in the outbox where it waits.
    void PublishPair(std::int32_t number);
    // The tick's publishing is over: throws the failures kept, one per line.
    void Finish();
    // Sends waiting pairs again within budgetMs; answers the text of an
    // outbox that cannot be written, or nothing.
    QString CatchUp(int budgetMs, bool motionRun);
    // Writes the outbox's changes and tells the host how many pairs wait;
    // answers the text of an outbox that cannot be written, or nothing.
    QString SaveOutbox();
    // The tick is over: each destination closes what lives for one tick.
    void EndTick();
    // The run stops, the program ends (Destination::Stop, Close).
    void Stop();
    void Close();

    // Reads the outbox of the program's folder and tells the host how many
    // pairs wait.
    void LoadOutbox();
    const Outbox& WaitingPairs() const { return outbox; }
    // How the destination with this outbox key fared in the tick.
    DeliveryOutcome LastOutcome(PairDestination key) const;
    // The FTP client of the server destination (its port for the tests).
    FtpClient& Ftp();

private:
    struct Place {
        std::unique_ptr<Destination> destination;
        DeliveryOutcome outcome = DeliveryOutcome::NotTried;
        // When it last failed, for the catch-up's pace.
        std::optional<std::chrono::steady_clock::time_point> lastFailure;
    };

    // Sends the files to one place and journals the line for the way they
    // went; answers whether it worked. A failure is kept, or thrown at once
    // when the first failure ends the tick.
    bool Deliver(Place& place, const std::vector<std::string>& names, QString (*line)(DeliveryWay));
    // A failure of the tick that does not end it: kept for Finish, or thrown
    // at once when the first failure ends the tick.
    void Failed(const std::exception& error);
    // The places whose waiting pairs may go now.
    std::vector<Place*> CatchUpCandidates(const PhotoSettings& settings, bool motionRun);
    // Without the outbox ("Rattrapage" clear) the first failure ends the tick.
    bool StopsAtFirstFailure() const { return !settings.catchUp; }
    // The destinations the settings store pairs in.
    std::vector<Place*> PairTakers();
    // Whether both files of pair N are still in the program's folder.
    bool PairStillThere(std::int32_t number);

    PublishingHost& host;
    std::vector<Place> places;
    ServerDestination* server = nullptr;
    Outbox outbox;
    // Read when the tick's publishing begins.
    PhotoSettings settings;
    std::vector<std::string> failures;
};
