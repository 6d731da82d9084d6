/*
 * Reads options straight from argv and checks them against two tables, one for captures and one
 * for the video compilation. RefusedArgument first settles which table applies to the whole
 * command line, then tests each argument against it and words the first refusal. The lookups by
 * name or prefix don't consult the tables, so a new option needs its table entry as well as its
 * lookup.
 */
#include "app/CommandLine.h"

#include <cstring>
#include <span>
#include <string_view>

namespace {
// How an option is written: its name alone (--headless), or its name, '=' and
// its value in the same argument (--camera=test).
enum class Form { Alone, WithValue };

struct Option {
    std::string_view name;
    Form form;
};

constexpr Option CaptureOptions[] = {
    { "--headless", Form::Alone },
    { "--own-folder", Form::Alone },
    { "--camera", Form::WithValue },
    { "--test-camera-unplug", Form::WithValue },
};

constexpr Option CompileVideoOptions[] = {
    { "--compile-video", Form::WithValue },
    { "--rate", Form::WithValue },
    { "--codec", Form::WithValue },
    { "--overwrite", Form::Alone },
};

bool Takes(const Option& option, std::string_view argument)
{
    if (option.form == Form::Alone)
        return argument == option.name;
    // The size test guards the index after it. "--camera" alone fails there, "--cameras=x" fails
    // on the 's', and "--camera=" passes with an empty value.
    return argument.starts_with(option.name) && argument.size() > option.name.size()
        && argument[option.name.size()] == '=';
}

bool AnyTakes(std::span<const Option> options, std::string_view argument)
{
    for (const Option& option : options) {
        if (Takes(option, argument))
            return true;
    }
    return false;
}

// Why a capture's command line does not take `argument`.
std::string CaptureRefusal(std::string_view argument)
{
    const std::string said = "torvelle: " + std::string(argument) + " : ";
    if (!argument.starts_with('-'))
        return said + "argument inattendu";
    for (const Option& option : CaptureOptions) {
        // Takes has already turned this argument down, so a bare name here means that its '=' is
        // absent.
        if (option.form == Form::WithValue && argument == option.name)
            return said + "option sans sa valeur (" + std::string(option.name) + "=...)";
    }
    return said + "option inconnue";
}
} // namespace

bool HasOption(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

std::string OptionValue(int argc, char* argv[], const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    std::string value;
    for (int i = 1; i < argc; ++i) {
        // The prefix carries its '=', so what follows is the value; a later match overwrites an
        // earlier one.
        if (std::strncmp(argv[i], prefix, length) == 0)
            value = argv[i] + length;
    }
    return value;
}

bool CompileVideoRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // --rate= and --overwrite don't select the compilation by themselves: "--rate=5" alone is
        // checked as a capture's argument and refused.
        if (argument.starts_with("--compile-video=") || argument.starts_with("--codec="))
            return true;
    }
    return false;
}

std::optional<std::string> RefusedArgument(int argc, char* argv[])
{
    // Decided over the whole line before the loop, so the order of arguments doesn't matter:
    // "--headless --codec=list" is refused at --headless.
    const bool compileVideo = CompileVideoRequested(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (compileVideo && !AnyTakes(CompileVideoOptions, argument))
            return "torvelle: " + std::string(argument)
                + " : option inconnue avec --compile-video (--rate=N, --codec=NOM, --overwrite)";
        if (!compileVideo && !AnyTakes(CaptureOptions, argument))
            return CaptureRefusal(argument);
    }
    return std::nullopt;
}
