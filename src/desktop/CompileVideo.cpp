#include "desktop/CompileVideo.h"

#include "app/CommandLine.h"
#include "video/AviCompressors.h"
#include "video/AviRecorder.h"
#include "video/VideoCompilation.h"
#include "windows/Application.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {
const std::string_view FolderOption = "--compile-video=";
const std::string_view RateOption = "--rate=";
const std::string_view CodecOption = "--codec=";
const std::string_view OverwriteOption = "--overwrite";
const std::string_view ListCodecs = "list";

// The window's track bar: its range and its initial position.
const int MinimumRate = 1;
const int MaximumRate = 25;
const int DefaultRate = 12;
// Plays everywhere, is in every FFmpeg, and keeps a night of pictures small.
const char* const DefaultCodec = "mjpeg";

struct CommandLine {
    std::optional<std::string> folder;
    std::string rate = std::to_string(DefaultRate);
    std::string codec = DefaultCodec;
    bool codecGiven = false;
    bool overwrite = false;
};

// Set by SIGINT or SIGTERM; read where the window would serve its messages.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void NoteStopRequest(int)
{
    stopRequested = 1;
}

// The first signal asks for a stop; the handler then goes, so that a second
// one ends the process at once.
void InstallStopSignals()
{
    struct sigaction action { };
    action.sa_handler = NoteStopRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void Say(const std::string& text)
{
    // Headless, the application's messages go to standard error.
    Application::ShowMessage(QString::fromStdString(text));
}

// Reads the arguments, each one taken (app/CommandLine's RefusedArgument).
void Parse(int argc, char* argv[], CommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(FolderOption)) {
            line.folder = std::string(argument.substr(FolderOption.size()));
        } else if (argument.starts_with(RateOption)) {
            line.rate = std::string(argument.substr(RateOption.size()));
        } else if (argument.starts_with(CodecOption)) {
            line.codec = std::string(argument.substr(CodecOption.size()));
            line.codecGiven = true;
        } else if (argument == OverwriteOption) {
            line.overwrite = true;
        }
    }
}

// The rate as a whole number of 1 to 25 written in decimal digits only.
std::optional<int> ReadRate(const std::string& text)
{
    int rate = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, rate);
    if (text.empty() || text.front() == '-' || error != std::errc() || stop != end || rate < MinimumRate
        || rate > MaximumRate)
        return std::nullopt;
    return rate;
}

// One compressor a line: the name --codec= takes, then what the dialog shows.
void PrintCompressors()
{
    std::size_t nameWidth = 0;
    for (const AviCompressor& compressor : AviCompressors())
        nameWidth = std::max(nameWidth, compressor.encoderName.size());
    for (const AviCompressor& compressor : AviCompressors()) {
        std::printf("%-*s  %s\n", static_cast<int>(nameWidth), compressor.encoderName.c_str(),
            compressor.description.c_str());
    }
    std::fflush(stdout);
}

// The folder with the current directory in front when it is relative, so
// that the video's name is a full one; an empty text stays empty (the
// compilation refuses it).
std::string FullFolder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (folder.empty() || folder.front() == '/' || error)
        return folder;
    return (current / folder).lexically_normal().string();
}

// "Image n° 0012" on standard output: rewritten in place on a terminal, one
// line each otherwise (a log keeps every step).
class ProgressLine {
public:
    ProgressLine()
        : terminal(::isatty(STDOUT_FILENO) == 1)
    {
    }

    void Show(const std::string& text)
    {
        if (terminal) {
            std::printf("\r%s", text.c_str());
            open = true;
        } else {
            std::printf("%s\n", text.c_str());
        }
        std::fflush(stdout);
    }

    // Ends a line rewritten in place, so that what follows starts on a line of its own.
    void End()
    {
        if (!open)
            return;
        std::printf("\n");
        std::fflush(stdout);
        open = false;
    }

private:
    bool terminal;
    bool open = false;
};
} // namespace

int RunCompileVideo(int argc, char* argv[])
{
    Application::setPresentation(Application::Presentation::Headless);
    // `torvelle` refuses the same before it starts this program.
    if (const std::optional<std::string> refusal = RefusedArgument(argc, argv)) {
        Say(*refusal);
        return 2;
    }
    CommandLine line;
    Parse(argc, argv, line);
    if (line.codecGiven && line.codec == ListCodecs) {
        PrintCompressors();
        return 0;
    }
    if (!line.folder) {
        Say("torvelle: --codec=" + line.codec + " ne va qu'avec --compile-video=DOSSIER");
        return 2;
    }
    const std::optional<int> rate = ReadRate(line.rate);
    if (!rate) {
        Say("torvelle: --rate=" + line.rate + " : un nombre entier de 1 à 25 est attendu");
        return 2;
    }
    const AviCompressor* compressor = FindAviCompressor(line.codec);
    if (compressor == nullptr) {
        Say("torvelle: --codec=" + line.codec
            + " : compresseur inconnu (--codec=list donne ceux qui sont offerts)");
        return 2;
    }

    // What the window's overwrite box and compressor dialog would answer.
    TAVIRecorder recorder;
    recorder.OnConfirmOverwrite = [&line](const std::string&) { return line.overwrite; };
    recorder.OnChooseCompression
        = [compressor]() -> std::optional<CompressionOptions> { return compressor->defaults; };

    ProgressLine progress;
    VideoCompilation compilation(recorder);
    compilation.Events.OnRefusal = [&progress](const std::string& text, const std::string&) {
        progress.End();
        Say(text);
    };
    compilation.Events.OnProgress = [&progress](const std::string& text) { progress.Show(text); };
    compilation.Events.OnServeMessages = [&compilation] {
        if (stopRequested != 0 && compilation.CurrentState() == VideoCompilation::State::Compiling)
            compilation.Toggle(std::string(), 0);
    };
    InstallStopSignals();

    VideoCompilation::Result result;
    try {
        result = compilation.Toggle(FullFolder(*line.folder), static_cast<uint8_t>(*rate));
    } catch (...) {
        progress.End();
        Application::HandleException(std::current_exception());
        return 1;
    }
    progress.End();
    switch (result.outcome) {
    case VideoCompilation::Outcome::Finished:
        std::printf("%s\n", result.videoPath.c_str());
        std::fflush(stdout);
        return 0;
    case VideoCompilation::Outcome::OverwriteDeclined:
        Say("torvelle: " + result.videoPath + " existe déjà (--overwrite pour le remplacer)");
        return 2;
    case VideoCompilation::Outcome::Refused:
    case VideoCompilation::Outcome::StopAsked:
    case VideoCompilation::Outcome::Ignored:
        break;
    }
    return 2;
}
