#pragma once

// Splitting a command line written for a POSIX shell (such as "ssh -F 'my config' -p 2222")
// into its words, without running a shell: blanks separate words; '...' keeps everything
// literally; "..." keeps everything but a backslash before $ ` " \ or a line end; an unquoted
// backslash keeps the next character (and removes a backslash-newline). Nothing is expanded:
// $VAR, ~ and * stay as written. Shell operators (| & ; < > ( ) and `) outside quotes are
// refused, since there is no shell to give them a meaning.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The words, or nothing with `error` saying why (an unclosed quote, a backslash at the end,
/// an operator outside quotes). An empty or blank text gives no words, which is not an error.
std::optional<std::vector<std::string>> SplitShellWords(std::string_view text, std::string& error);

} // namespace platform
