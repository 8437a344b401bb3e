#pragma once

// Splitting a command line into arguments by the rules the console's command lines follow
// (those of the Windows shell's CommandLineToArgvW):
// - the first argument, the program, ends at the first blank or tab; when it starts with a double
//   quote it ends at the next double quote instead, and backslashes in it are plain characters;
// - the other arguments are separated by runs of blanks and tabs outside double quotes;
// - 2n backslashes followed by a double quote give n backslashes and the quote opens or closes a
//   quoted part; 2n+1 backslashes followed by a double quote give n backslashes and a literal
//   quote; backslashes not followed by a double quote are literal;
// - inside a quoted part, two double quotes give one literal quote and end the quoted part;
// - an empty text yields one argument: the path of the running program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Returns ERROR_SUCCESS with the arguments, ERROR_INVALID_PARAMETER for a text holding a zero
/// character, or the error met reading the running program's path for an empty text.
std::uint32_t SplitCommandLine(std::string_view text, std::vector<std::string>& arguments);

} // namespace platform
