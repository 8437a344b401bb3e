/*
 * Turns the program's argument list into a CommandLine and stops at the first problem, leaving its
 * message in error. The /computer switch is read by the platform helper and checked first. One
 * pass over the remaining arguments lets each switch take its value either after "=" or from the
 * next argument, and takes anything else as the single document. The rules about which screenshot
 * options must be combined are checked only after every argument has been read.
 */
#include "console/command_line.h"

#include <tuple>

#include "platform/base/text_format.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/console_document.h"

#include <cctype>

namespace console {

namespace {
// Compares only the first nine characters and ignores case, so "/Computer=X", "/computer" and also
// "/computers=X" match; shorter arguments never do.
bool IsComputerSwitch(const std::string& argument) {
    static const char word[] = "/computer";
    if (argument.size() < sizeof word - 1) return false;
    for (std::size_t i = 0; i < sizeof word - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(argument[i])) != word[i]) return false;
    return true;
}
} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    result.computer = platform::ComputerFromArguments(arguments);
    // An unacceptable name fails the whole parse and leaves computer empty, so the rejected name
    // is never returned.
    if (!platform::IsAcceptableComputerName(result.computer)) {
        result.error = "The computer name given with /computer is not acceptable.";
        result.computer.clear();
        return result;
    }
    // Starts at 1 because the first argument is the program.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "/computer..." arguments that name no computer ("/computers=X") are skipped, as the
        // snap-ins skip them; other arguments starting with "/" are paths.
        if (IsComputerSwitch(argument)) {
            if (argument.size() == 9) ++i; // the name follows as the next argument
            continue;
        }
        bool taken = false;
        for (const auto& [name, value, what] :
             {std::tuple{"--screenshot", &result.screenshot, "the name of the PNG file to write"},
              std::tuple{"--select", &result.select, "the path of a node"},
              std::tuple{"--command", &result.command, "the text of a command"},
              std::tuple{"--page", &result.page, "the title of a page"}}) {
            const std::string option(name);
            // Matches only the bare switch or the switch followed by "="; "--pageX" matches
            // nothing here and later fails as an unknown switch.
            if (argument != option && argument.rfind(option + "=", 0) != 0) continue;
            std::string text;
            // For "--page=General" the option has six characters, so the value starts at index 7
            // and is "General"; "--page=" gives an empty value and the error below. The bare
            // switch takes the next argument as its value, whatever it is.
            if (argument.size() > option.size()) text = argument.substr(option.size() + 1);
            else if (i + 1 < arguments.size()) text = arguments[++i];
            if (text.empty()) {
                result.error = option + " needs " + what + ".";
                return result;
            }
            *value = text;
            // A repeated switch overwrites the earlier value, so the last one wins.
            taken = true;
        }
        if (taken) continue;
        if (argument == "--then" || argument.rfind("--then=", 0) == 0) {
            std::string text;
            // Only "--then" (six characters) or "--then=..." get here, so a longer argument always
            // has "=" at index 6.
            if (argument.size() > 6) text = argument.substr(7);
            else if (i + 1 < arguments.size()) text = arguments[++i];
            if (text.empty()) {
                result.error = "--then needs the text of a button or menu entry.";
                return result;
            }
            result.steps.push_back(text);
            continue;
        }
        if (!argument.empty() && argument[0] == '-') {
            result.error = platform::Format("Unknown switch \"%s\".", argument.c_str());
            return result;
        }
        // Any argument not starting with "-", including one starting with "/", is taken as the
        // document path.
        if (!result.document.empty()) {
            result.error = "Only one console document can be opened.";
            return result;
        }
        result.document = argument;
    }
    // Only one of these errors is reported; a missing --screenshot is checked before a missing
    // --command.
    if (result.screenshot.empty() && (!result.select.empty() || !result.command.empty())) {
        result.error = "--select and --command go with --screenshot.";
    } else if ((!result.page.empty() || !result.steps.empty()) && result.command.empty()) {
        result.error = "--page and --then go with --command.";
    }
    return result;
}

} // namespace console
