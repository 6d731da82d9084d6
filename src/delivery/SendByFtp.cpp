#include "delivery/SendByFtp.h"

#include "platform/Exception.h"

namespace {
// Such a byte would end the command line and start another one of the setting's choosing.
void RefuseLineBreaks(const std::string& value, const std::string& what)
{
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw Exception(what
            + " contient un retour chariot, un saut de ligne ou un caractère nul : rien n'a été envoyé au "
              "serveur FTP.");
}

class DisconnectOnExit {
public:
    explicit DisconnectOnExit(FtpClient& ftp)
        : ftp_(ftp)
    {
    }
    ~DisconnectOnExit() { ftp_.Disconnect(); }
    DisconnectOnExit(const DisconnectOnExit&) = delete;
    DisconnectOnExit& operator=(const DisconnectOnExit&) = delete;

private:
    FtpClient& ftp_;
};
} // namespace

void SendByFtp(FtpClient& ftp, const FtpDestination& destination, const std::string& baseFolder,
    const std::vector<std::string>& names)
{
    RefuseLineBreaks(destination.server, "Le champ \"Serveur\" des paramètres FTP");
    RefuseLineBreaks(destination.user, "Le champ \"Identifiant\" des paramètres FTP");
    RefuseLineBreaks(destination.password, "Le champ \"Passe\" des paramètres FTP");
    RefuseLineBreaks(destination.folder, "Le champ \"Dossier\" des paramètres FTP");
    for (const std::string& name : names)
        RefuseLineBreaks(name, "Le nom de fichier \"" + name + "\"");

    const DisconnectOnExit closeAtTheEnd(ftp);
    ftp.Connect(destination.server, destination.user, destination.password);
    ftp.ChangeDir(destination.folder);
    for (const std::string& name : names)
        ftp.Put(baseFolder + name, name);
}
