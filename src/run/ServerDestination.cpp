/*
 * Sends a list of files from the program's folder to the configured server, choosing SFTP or FTP
 * from settings read afresh at each call. The FTP client and the SFTP connection are members, so
 * what they hold lasts between calls until EndTick, Stop or Close ends it.
 */
#include "run/ServerDestination.h"

#include "delivery/SendByFtp.h"
#include "settings/PathText.h"

ServerDestination::ServerDestination(PublishingHost& host)
    : host(host)
{
}

std::optional<DeliveryWay> ServerDestination::Send(
    const std::vector<std::string>& names, const FtpTimeouts* limits)
{
    const FtpSettings settings = host.FtpSettingsNow();
    const std::string baseFolder = PathText::ToBytes(host.ProgramFolder()).toStdString();
    const FtpTimeouts& callLimits = limits ? *limits : timeouts;
    // Nothing is caught in either branch, so a delivery that throws reaches the caller and no way
    // is returned.
    if (settings.sftp) {
        SftpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
            settings.password.toStdString(), settings.folder.toStdString() };
        destination.keyFile = settings.keyFile.toStdString();
        destination.fingerprint = settings.fingerprint.toStdString();
        sftp.Send(destination, baseFolder, names, callLimits);
        return DeliveryWay::Sftp;
    }
    const FtpDestination destination { settings.server.toStdString(), settings.user.toStdString(),
        settings.password.toStdString(), settings.folder.toStdString(), settings.passive, settings.tls,
        settings.fingerprint.toStdString() };
    // The client outlives the call, so the limits are set each time; otherwise those of one call
    // would govern the next.
    ftp.setTimeouts(callLimits);
    // Told once per server and run: the run's stop makes the client forget.
    SendByFtp(ftp, destination, baseFolder, names, [this](const std::string& server) {
        host.AppendJournal(QStringLiteral("Mode passif utilisé pour ") + QString::fromStdString(server),
            JournalLineKind::Information);
    });
    return DeliveryWay::Ftp;
}

void ServerDestination::EndTick()
{
    sftp.Close();
}

void ServerDestination::Stop()
{
    ftp.Disconnect();
    // The next run tries active mode again, as the settings ask.
    ftp.ForgetPassiveServers();
}

void ServerDestination::Close()
{
    // Unlike Stop, keeps the list of passive servers, and also closes the SFTP session.
    ftp.Disconnect();
    sftp.Close();
}
