/*
 * Supplies the console's command line, either a list set in code or the process's own arguments,
 * and extracts the computer named by its "/computer" switch.
 */
#include "platform/mmc/console_arguments.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

std::mutex argumentsMutex;
std::vector<std::string>& Overridden() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::vector<std::string> ProcessArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // The arguments are NUL-separated with a trailing NUL, so the loop stops at the end without
    // adding an empty final argument.
    while (start < all.size()) {
        const auto end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

bool StartsWithSwitch(const std::string& argument) {
    static const char word[] = "/computer";
    // The switch prefix is matched without regard to ASCII case, so "/Computer" also matches.
    if (argument.size() < sizeof word - 1) return false;
    for (std::size_t i = 0; i < sizeof word - 1; ++i) {
        char c = argument[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

} // namespace

std::vector<std::string> ConsoleArguments() {
    {
        std::lock_guard lock(argumentsMutex);
        // An empty override counts as none, so setting an empty list restores the process
        // arguments.
        if (!Overridden().empty()) return Overridden();
    }
    return ProcessArguments();
}

void SetConsoleArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(argumentsMutex);
    Overridden() = std::move(arguments);
}

std::string ComputerFromArguments(const std::vector<std::string>& arguments) {
    constexpr std::size_t length = 9; // "/computer"
    // Index 0, the program name, is skipped. "/computer srv" and "/computer=srv" both yield "srv";
    // a bare switch as the last argument yields empty, and "/computerx" is ignored.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!StartsWithSwitch(argument)) continue;
        if (argument.size() == length) return i + 1 < arguments.size() ? arguments[i + 1] : std::string();
        if (argument[length] == '=') return argument.substr(length + 1);
    }
    return {};
}

} // namespace platform
