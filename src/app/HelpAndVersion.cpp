#include "app/HelpAndVersion.h"

#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// In French, as every other text of the program. The usage lines open --help
// and follow the refusal of an argument; the details end --help.
const char* const UsageLines
    = "Utilisation : torvelle [--camera=test|--camera=PÉRIPHÉRIQUE] [--headless] [--own-folder]\n"
      "             torvelle --compile-video=DOSSIER [--rate=N] [--codec=NOM] [--overwrite]\n"
      "             torvelle --codec=list | --help | --version\n";

const char* const UsageDetails
    = "\n"
      "Prend des photos avec une webcam, à intervalle régulier ou quand la scène bouge,\n"
      "et les publie par FTP ou dans un dossier réseau.\n"
      "\n"
      "  --camera=test          la caméra de test intégrée (une scène avec un disque mobile)\n"
      "  --camera=/dev/videoN   cette webcam plutôt que la première\n"
      "  --headless             sans fenêtre : la capture démarre aussitôt avec les réglages\n"
      "                         de torvelle.ini, le journal va sur la sortie standard ;\n"
      "                         SIGINT ou SIGTERM l'arrête\n"
      "  --own-folder           travaille dans son propre dossier (Torvelle dans le dossier\n"
      "                         des images, ou ~/Torvelle), créé au premier lancement avec\n"
      "                         la page d'aide ; c'est ainsi que le menu du bureau le lance\n"
      "  --compile-video=DOSSIER\n"
      "                         compile les images numérotées de DOSSIER en DOSSIER/video.avi,\n"
      "                         sans fenêtre ; --rate=N images par seconde (1 à 25, 12 par\n"
      "                         défaut), --codec=NOM le compresseur (mjpeg par défaut),\n"
      "                         --overwrite remplace une vidéo déjà présente\n"
      "  --codec=list           la liste des compresseurs\n"
      "  --help                 cette aide\n"
      "  --version              la version\n"
      "\n"
      "Sans --own-folder, le dossier de travail (torvelle.ini, les images, index.htm) est le\n"
      "dossier courant. Voir aussi : man torvelle\n";

// 0 once the text is out; 1 when it could not be written (a closed or full
// standard output), so that a script notices.
int Print(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
} // namespace

std::optional<int> AnswerHelpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return Print((std::string(UsageLines) + UsageDetails).c_str());
        if (std::strcmp(argv[i], "--version") == 0)
            return Print("torvelle " TORVELLE_VERSION "\n");
    }
    return std::nullopt;
}

std::optional<int> RefuseUnknownArgument(int argc, char* argv[])
{
    const std::optional<std::string> refusal = RefusedArgument(argc, argv);
    if (!refusal)
        return std::nullopt;
    std::fprintf(stderr, "%s\n", refusal->c_str());
    // The video compilation's refusal names the options that go with it.
    if (!CompileVideoRequested(argc, argv))
        std::fprintf(stderr, "%sLe détail des options : torvelle --help\n", UsageLines);
    return 2;
}
