#pragma once

#include "run/Destination.h"
#include "run/PublishingHost.h"

// The network folder of the photo settings: each file copied into it under a
// temporary name and renamed over its target (delivery/CopyToShare.h). A
// folder that cannot be entered is not reached, without an error to tell.
class NetworkFolderDestination final : public Destination {
public:
    explicit NetworkFolderDestination(PublishingHost& host);

    std::optional<PairDestination> OutboxKey() const override { return PairDestination::Share; }
    bool TakesPicture(const PhotoSettings& settings) const override { return settings.copyToNetwork; }
    bool TakesPairs(const PhotoSettings& settings) const override { return settings.storeToNetwork; }
    bool Named(const PhotoSettings& settings) const override { return !settings.networkFolder.isEmpty(); }
    // A local copy: the limits bound nothing.
    std::optional<DeliveryWay> Send(
        const std::vector<std::string>& names, const FtpTimeouts* limits) override;

private:
    PublishingHost& host;
};
