#pragma once

#include "delivery/FtpClient.h"
#include "delivery/SendBySftp.h"
#include "run/Destination.h"
#include "run/PublishingHost.h"

// The server of the FTP settings, reached by FTP, FTPS or SFTP as the settings
// say at each call. It owns the FTP client (which remembers the servers that
// need passive mode for the run) and the SSH session of a tick's SFTP
// deliveries: one session for all the tick's files, closed at the tick's end.
// The client's time-outs are set at each call: the call's limits, or the
// destination's own (Timeouts()).
class ServerDestination final : public Destination {
public:
    explicit ServerDestination(PublishingHost& host);

    std::optional<PairDestination> OutboxKey() const override { return PairDestination::Ftp; }
    bool TakesPicture(const PhotoSettings& settings) const override { return settings.publishByFtp; }
    bool TakesPairs(const PhotoSettings& settings) const override { return settings.storeByFtp; }
    bool Named(const PhotoSettings&) const override { return true; }
    std::optional<DeliveryWay> Send(
        const std::vector<std::string>& names, const FtpTimeouts* limits) override;
    void EndTick() override;
    void Stop() override;
    void Close() override;

    FtpClient& Ftp() { return ftp; }
    const FtpTimeouts& Timeouts() const { return timeouts; }
    void setTimeouts(const FtpTimeouts& limits) { timeouts = limits; }

private:
    PublishingHost& host;
    FtpClient ftp;
    SftpConnection sftp;
    FtpTimeouts timeouts;
};
