#pragma once

// A parameter value given as "-" on the command line, read from standard input.

#include <optional>
#include <string>

namespace provider::cim {

/// One line of standard input without its line end (end of file may stand for it). When
/// standard input is a terminal, asks for it with "name: " on standard error and does not echo
/// what is typed. Empty when standard input has nothing at all.
std::optional<std::string> ReadStdinValue(const std::string& name);

} // namespace provider::cim
