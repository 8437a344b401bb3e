#pragma once

// The console process's command line as the console and its snap-ins read it.

#include <string>
#include <vector>

namespace platform {

/// The console process's arguments, the program first: those given to SetConsoleArguments, else
/// the process's own (from /proc/self/cmdline).
std::vector<std::string> ConsoleArguments();
/// Replaces what ConsoleArguments answers; an empty list restores the process's own.
void SetConsoleArguments(std::vector<std::string> arguments);

/// The computer named by the switch "/computer" in `arguments` (the program, first, is not
/// looked at): the first argument that starts with "/computer" (ASCII case ignored) followed
/// either by "=" and the name, or by nothing, in which case the next argument is the name (empty
/// when there is none). Arguments with anything else after the word are skipped. Empty when no
/// argument names a computer (the local computer).
std::string ComputerFromArguments(const std::vector<std::string>& arguments);

} // namespace platform
