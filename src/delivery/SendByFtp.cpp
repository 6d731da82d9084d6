/*
 * Refuses bad settings first, then logs in and uploads the files one by one through a client that
 * the caller owns. The checks run before any connection, which is what lets their messages say
 * that nothing was sent. One lambda makes each login: the first, the one after the TLS sessions
 * run out, and the passive retry. The first file that cannot be stored ends the loop by exception,
 * and a guard object disconnects on the way out.
 */
#include "delivery/SendByFtp.h"

#include "delivery/ActiveModeRefused.h"
#include "delivery/CertificateFingerprint.h"
#include "platform/Exception.h"

namespace {
// Such a byte would end the command line and start another one of the setting's choosing.
void RefuseLineBreaks(const std::string& value, const std::string& what)
{
    // The length 3 is needed: built from the literal alone, the string would stop at its NUL, and
    // a NUL in a setting would go unnoticed.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw Exception(what
            + " contient un retour chariot, un saut de ligne ou un caractère nul : rien n'a été envoyé au "
              "serveur FTP.");
}

// The fingerprint is parsed only with TLS on, so a malformed one left in the settings does not
// block a plain FTP delivery.
FtpClient::TlsSettings TlsOf(const FtpDestination& destination)
{
    FtpClient::TlsSettings tls;
    tls.enabled = destination.tls;
    if (destination.tls && !destination.fingerprint.empty()) {
        tls.pinned = ParseFingerprint(destination.fingerprint);
        if (!tls.pinned)
            throw Exception(
                "Le réglage \"Empreinte\" des paramètres FTP doit être l'empreinte SHA-256 du "
                "certificat du serveur : 64 chiffres hexadécimaux, d'un seul tenant ou par paires "
                "séparées par deux-points. Rien n'a été envoyé au serveur FTP.");
    }
    return tls;
}

class DisconnectOnExit {
public:
    explicit DisconnectOnExit(FtpClient& ftp)
        : client(ftp)
    {
    }
    ~DisconnectOnExit() { client.Disconnect(); }
    DisconnectOnExit(const DisconnectOnExit&) = delete;
    DisconnectOnExit& operator=(const DisconnectOnExit&) = delete;

private:
    FtpClient& client;
};
} // namespace

void SendByFtp(FtpClient& ftp, const FtpDestination& destination, const std::string& baseFolder,
    const std::vector<std::string>& names, const PassiveModeTaken& onPassiveTaken)
{
    RefuseLineBreaks(destination.server, "Le champ \"Serveur\" des paramètres FTP");
    RefuseLineBreaks(destination.user, "Le champ \"Identifiant\" des paramètres FTP");
    RefuseLineBreaks(destination.password, "Le champ \"Passe\" des paramètres FTP");
    RefuseLineBreaks(destination.folder, "Le champ \"Dossier\" des paramètres FTP");
    for (const std::string& name : names)
        RefuseLineBreaks(name, "Le nom de fichier \"" + name + "\"");
    ftp.setTls(TlsOf(destination));

    // Stands before the first login, so that a login failing halfway, say at ChangeDir, is
    // disconnected too.
    const DisconnectOnExit closeAtTheEnd(ftp);
    // The folder is entered again at each login, because a new FTP session does not keep the
    // previous one's working directory.
    const auto connect = [&](FtpClient::Mode mode) {
        ftp.setDataMode(mode);
        ftp.Connect(destination.server, destination.user, destination.password);
        ftp.ChangeDir(destination.folder);
    };
    const bool passive = destination.passive || ftp.RemembersPassive(destination.server);
    connect(passive ? FtpClient::Mode::Passive : FtpClient::Mode::Active);
    for (const std::string& name : names) {
        // A server that requires every data connection to resume a TLS 1.3 session of the
        // control connection's, and gave only so many (ProFTPD: two), needs a new login
        // for the next file.
        if (ftp.TlsSessionsUsedUp())
            connect(ftp.DataMode());
        try {
            ftp.Put(baseFolder + name, name);
        } catch (const ActiveModeRefused& refusal) {
            // Most often a router between us and the server; the connection is closed.
            const Exception activeError = refusal;
            try {
                connect(FtpClient::Mode::Passive);
                ftp.Put(baseFolder + name, name);
            } catch (const Exception&) {
                // A bare "throw;" here would rethrow the passive attempt's error instead.
                throw activeError;
            }
            // Reached only once the passive upload succeeded. RememberPassive stands first in the
            // condition so that it runs even without a callback.
            if (ftp.RememberPassive(destination.server) && onPassiveTaken)
                onPassiveTaken(destination.server);
        }
    }
}
