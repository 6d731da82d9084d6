#include "run/NetworkFolderDestination.h"

#include "delivery/CopyToShare.h"
#include "settings/PathText.h"

NetworkFolderDestination::NetworkFolderDestination(PublishingHost& host)
    : host(host)
{
}

std::optional<DeliveryWay> NetworkFolderDestination::Send(
    const std::vector<std::string>& names, const FtpTimeouts*)
{
    // The folder comes from the folder chooser as an exact text, which names
    // a folder whose name is not UTF-8 too.
    const std::string folder = PathText::ToBytes(host.PhotoSettingsNow().networkFolder).toStdString();
    if (!CopyToShare(names, folder, PathText::ToBytes(host.ProgramFolder()).toStdString()))
        return std::nullopt;
    return DeliveryWay::Network;
}
