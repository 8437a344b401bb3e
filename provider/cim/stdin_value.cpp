#include "provider/cim/stdin_value.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace provider::cim {

namespace {

std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

} // namespace

std::optional<std::string> ReadStdinValue(const std::string& name) {
    termios saved{};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return ReadLine();
    // Echo goes off before the prompt appears: what is typed after it is never shown.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "%s: ", name.c_str());
    std::fflush(stderr);
    auto line = ReadLine();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return line;
}

} // namespace provider::cim
