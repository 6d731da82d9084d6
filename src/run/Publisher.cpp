/*
 * Sends a tick's files to each destination in turn and carries over what did not arrive. Deliver
 * records the result in the place's outcome; PublishPair turns it into outbox entries, and
 * CatchUpCandidates into a time of last failure that outlives the tick. PublishPicture has to run
 * before the pair methods, since it takes the settings they decide by, while CatchUp reads the
 * settings anew. Error texts gather in a list until Finish throws them, unless the first failure
 * ends the tick.
 */
#include "run/Publisher.h"

#include "platform/Exception.h"
#include "run/NetworkFolderDestination.h"
#include "run/RunValues.h"
#include "run/ServerDestination.h"
#include "settings/PathText.h"

#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
const std::string pictureFile = "image.jpg";

std::vector<std::unique_ptr<Destination>> TheServerAndTheNetworkFolder(PublishingHost& host)
{
    std::vector<std::unique_ptr<Destination>> destinations;
    destinations.push_back(std::make_unique<ServerDestination>(host));
    destinations.push_back(std::make_unique<NetworkFolderDestination>(host));
    return destinations;
}
} // namespace

Publisher::Publisher(PublishingHost& host)
    : Publisher(host, TheServerAndTheNetworkFolder(host))
{
}

Publisher::Publisher(PublishingHost& host, std::vector<std::unique_ptr<Destination>> destinations)
    : host(host)
{
    for (auto& destination : destinations) {
        // Taken before the move below, which hands over ownership but leaves the object where it
        // is, so the pointer stays valid as long as places holds it. It stays null when no
        // destination given is a ServerDestination.
        if (!server)
            server = dynamic_cast<ServerDestination*>(destination.get());
        Place place;
        place.destination = std::move(destination);
        places.push_back(std::move(place));
    }
}

Publisher::~Publisher() = default;

void Publisher::BeginTick()
{
    // lastFailure is left alone, because the pace of the catch-up spans several ticks. Texts from
    // a tick that never reached Finish are dropped.
    for (Place& place : places)
        place.outcome = DeliveryOutcome::NotTried;
    failures.clear();
}

void Publisher::PublishPicture()
{
    // One copy serves the picture and the pair: a setting edited between the two changes neither
    // the destinations that take the pair nor the way a failure is handled.
    settings = host.PhotoSettingsNow();
    for (Place& place : places) {
        if (place.destination->TakesPicture(settings) && place.destination->Named(settings))
            Deliver(place, { pictureFile }, PictureSentLine);
    }
}

bool Publisher::StoresPairs() const
{
    // Asks for the setting alone, not for a name as PairTakers does: this can be true while
    // PairTakers finds nobody.
    return std::any_of(places.begin(), places.end(),
        [&](const Place& place) { return place.destination->TakesPairs(settings); });
}

std::vector<Publisher::Place*> Publisher::PairTakers()
{
    // The pointers stay good because places is filled in the constructor and not resized
    // afterwards.
    std::vector<Place*> takers;
    for (Place& place : places) {
        if (place.destination->TakesPairs(settings) && place.destination->Named(settings))
            takers.push_back(&place);
    }
    return takers;
}

void Publisher::PairComing(std::int32_t number)
{
    if (StopsAtFirstFailure())
        return;
    const std::vector<Place*> takers = PairTakers();
    if (takers.empty())
        return;
    // Written before any delivery is tried, and taken out as each
    // destination confirms: a kill in between sends the pair again, never
    // forgets it.
    try {
        for (const Place* place : takers) {
            // Added without saving, so that one Save below writes and syncs the file once for all
            // takers. When each number was waiting already and nothing else changed, that Save
            // writes nothing.
            if (const auto key = place->destination->OutboxKey())
                outbox.Add(*key, number, false);
        }
        outbox.Save();
    } catch (const std::exception& error) {
        // The early return above means the outbox is on here, so the error is kept and the pair
        // can still be made; the numbers added stay in memory, unsaved.
        Failed(error);
    }
}

void Publisher::PairNotMade(const std::exception& error)
{
    Failed(error);
}

void Publisher::PublishPair(std::int32_t number)
{
    const std::vector<Place*> takers = PairTakers();
    const std::vector<std::string> pair = PairNames(number);
    for (Place* place : takers) {
        if (StopsAtFirstFailure()) {
            // The answer is not needed: an exception from Send leaves this loop through Failed,
            // and a destination that merely answers nothing lets the next one have its turn.
            Deliver(*place, pair, PairSentLine);
            continue;
        }
        // A destination that failed in this tick is not tried again until the
        // next one: the pair waits for it.
        const bool delivered
            = place->outcome != DeliveryOutcome::Failed && Deliver(*place, pair, PairSentLine);
        const auto key = place->destination->OutboxKey();
        if (!key)
            continue;
        // Delivered: the destination has the pair as it stands now (a slot that
        // waited since the ring last came round to it included). Saved at the
        // tick's end, after the catch-up.
        try {
            if (delivered)
                outbox.Remove(*key, number);
            else
                outbox.Add(*key, number);
        } catch (const std::exception& error) {
            Failed(error);
        }
        host.ShowWaiting(outbox.WaitingPairs());
    }
}

void Publisher::Finish()
{
    if (failures.empty())
        return;
    std::string text = failures.front();
    for (std::size_t i = 1; i < failures.size(); ++i)
        text += '\n' + failures[i];
    // Cleared before the throw, so that a second call does not report the same failures again.
    failures.clear();
    throw Exception(text);
}

bool Publisher::Deliver(Place& place, const std::vector<std::string>& names, QString (*line)(DeliveryWay))
{
    try {
        if (const std::optional<DeliveryWay> way = place.destination->Send(names, nullptr)) {
            host.AppendJournal(line(*way), JournalLineKind::Information);
            // Only an untried place becomes Worked: a pair that arrives does not hide that the
            // picture failed earlier in the tick.
            if (place.outcome == DeliveryOutcome::NotTried)
                place.outcome = DeliveryOutcome::Worked;
            return true;
        }
    } catch (const std::exception& error) {
        // Set before Failed, which may leave by throwing; the outcome would otherwise miss this
        // failure.
        place.outcome = DeliveryOutcome::Failed;
        Failed(error);
        return false;
    }
    // Send answered nothing: the place failed, but there is no text for Finish to throw.
    place.outcome = DeliveryOutcome::Failed;
    return false;
}

void Publisher::Failed(const std::exception& error)
{
    // Rethrows the exception being handled, with its own type. This works only inside a catch
    // block; with no exception in flight a bare throw ends the program.
    if (StopsAtFirstFailure())
        throw;
    failures.emplace_back(error.what());
}

QString Publisher::SaveOutbox()
{
    // Empty is not enough to stop here: after the last pair has left, the old file still has to be
    // removed, and only the unsaved mark tells that.
    if (outbox.Empty() && !outbox.Unsaved())
        return {};
    QString error;
    try {
        outbox.Save();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Told even when the write failed, since the number comes from memory.
    host.ShowWaiting(outbox.WaitingPairs());
    return error;
}

std::vector<Publisher::Place*> Publisher::CatchUpCandidates(const PhotoSettings& photo, bool motionRun)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<Place*> candidates;
    for (Place& place : places) {
        const auto key = place.destination->OutboxKey();
        if (!key)
            continue;
        // The tick's outcome becomes the time the pacing works from; a place not tried in this
        // tick keeps the time of its earlier failure, if it has one.
        if (place.outcome == DeliveryOutcome::Failed)
            place.lastFailure = now;
        else if (place.outcome == DeliveryOutcome::Worked)
            place.lastFailure.reset();
        const bool wanted = place.destination->TakesPairs(photo) && place.destination->Named(photo);
        // A destination down is tried once a tick, and in a motion run (ten
        // ticks a second) once a second: a dead server is not hammered.
        const bool resting = place.lastFailure
            && (place.outcome == DeliveryOutcome::Failed
                || (motionRun
                    && now - *place.lastFailure < std::chrono::milliseconds(DownDestinationRetryMs)));
        if (wanted && !resting && outbox.Waiting(*key) > 0)
            candidates.push_back(&place);
    }
    return candidates;
}

QString Publisher::CatchUp(int budgetMs, bool motionRun)
{
    if (outbox.Empty() && !outbox.Unsaved())
        return {};
    const PhotoSettings photo = host.PhotoSettingsNow();
    // With the outbox turned off, pairs already waiting are neither sent nor dropped; only unsaved
    // changes are written.
    if (!photo.catchUp)
        return SaveOutbox();
    std::vector<Place*> candidates = CatchUpCandidates(photo, motionRun);

    QElapsedTimer elapsed;
    elapsed.start();
    // One pair for each destination in turn, so that one cannot take the
    // whole budget from the other; a destination leaves the turn when nothing
    // waits for it any more or when it fails.
    while (!candidates.empty()) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            Place& place = **it;
            const PairDestination key = *place.destination->OutboxKey();
            const int leftMs = budgetMs - static_cast<int>(elapsed.elapsed());
            // With a budget of 500 ms and 485 ms gone, 15 ms are left, under the minimum of 20, so
            // nothing more is started. Leaving through SaveOutbox writes the removals made so far.
            if (leftMs < MinCatchUpTryMs)
                return SaveOutbox();
            // Oldest has a value here: candidates start with at least one waiting pair, and a
            // place whose queue runs empty leaves the turn below. The key read above is equally
            // certain, as places without one are not candidates.
            const std::int32_t number = *outbox.Oldest(key);
            bool stays = true;
            // A vanished pair is no failure of the destination, which stays in the turn and gets
            // its next oldest pair in the next round.
            if (!PairStillThere(number)) {
                // Removed from the program's folder since: there is nothing left to send.
                outbox.Remove(key, number);
                host.AppendJournal(QStringLiteral(" - Image ") + QString::fromStdString(PairNames(number)[0])
                        + QStringLiteral(" introuvable : elle ne sera pas rattrapée."),
                    JournalLineKind::Information);
            } else {
                const FtpTimeouts limits { leftMs, leftMs, leftMs, leftMs };
                std::optional<DeliveryWay> way;
                try {
                    way = place.destination->Send(PairNames(number), &limits);
                } catch (const std::exception&) {
                }
                if (way) {
                    outbox.Remove(key, number);
                    host.AppendJournal(
                        CaughtUpLine(number, CaughtUpWayText(*way)), JournalLineKind::Information);
                } else {
                    // Still down: the pair waits, and the destination until the next tick.
                    place.lastFailure = std::chrono::steady_clock::now();
                    stays = false;
                }
            }
            if (outbox.Waiting(key) == 0)
                stays = false;
            // erase answers the element after the removed one, so no candidate is skipped in this
            // round.
            it = stays ? it + 1 : candidates.erase(it);
        }
    }
    return SaveOutbox();
}

bool Publisher::PairStillThere(std::int32_t number)
{
    const std::string folder = PathText::ToBytes(host.ProgramFolder()).toStdString();
    std::error_code error;
    for (const std::string& name : PairNames(number)) {
        // The overload with an error code does not throw for a file whose state cannot be read;
        // that file counts as missing. The folder ends in "/", so the name is simply appended.
        if (!std::filesystem::is_regular_file(folder + name, error))
            return false;
    }
    return true;
}

void Publisher::EndTick()
{
    for (Place& place : places)
        place.destination->EndTick();
}

void Publisher::Stop()
{
    for (Place& place : places)
        place.destination->Stop();
}

void Publisher::Close()
{
    for (Place& place : places)
        place.destination->Close();
}

void Publisher::LoadOutbox()
{
    const std::string folder = PathText::ToBytes(host.ProgramFolder()).toStdString();
    bool keep = false;
    // Holds only for the same file: when the program's folder has changed, the lists in memory are
    // replaced by those of the new folder.
    if (outbox.Unsaved() && outbox.Path() == folder + Outbox::FileName) {
        // What could not be written is still known here: the file is older.
        try {
            outbox.Save();
        } catch (const std::exception&) {
            // Loading now would replace the newer lists with the older file, so memory is kept and
            // stays marked unsaved for a later Save.
            keep = true;
        }
    }
    if (!keep)
        outbox.Load(folder);
    host.ShowWaiting(outbox.WaitingPairs());
}

DeliveryOutcome Publisher::LastOutcome(PairDestination key) const
{
    for (const Place& place : places) {
        // A destination without a key equals none, so it is passed over. A key that no destination
        // has gives the same answer as one not tried.
        if (place.destination->OutboxKey() == key)
            return place.outcome;
    }
    return DeliveryOutcome::NotTried;
}

FtpClient& Publisher::Ftp()
{
    if (!server)
        throw std::logic_error("this publisher has no server destination");
    return server->Ftp();
}
