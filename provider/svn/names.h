#pragma once

// Checks of the names and paths callers hand the provider, so that nothing they send can reach
// outside the repositories root or outside a repository. Each check returns an empty string
// when the text is acceptable, else a sentence saying what is wrong with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace provider::svn {

/// Longest repository name, in bytes.
inline constexpr std::size_t kMaxRepositoryName = 200;
/// Longest path inside a repository, in bytes.
inline constexpr std::size_t kMaxRepositoryPath = 4096;

/// A repository name is one folder name below the repositories root: not empty, at most
/// kMaxRepositoryName bytes of valid UTF-8, no control characters, none of \ / : * ? " < > |,
/// not starting with "." (reserved for the provider's own work folders) or "-", not ending with
/// "." or a space, and not a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or
/// without an extension, in any case). This is the rule for addressing existing folders, which
/// older versions may have named more freely (spaces, brackets); new names must also pass
/// CheckNewRepositoryName.
std::string CheckRepositoryName(std::string_view name);

/// What CheckNewRepositoryName returns for a name outside the rule of new names.
inline constexpr std::string_view kNewRepositoryNameRule =
    "Invalid repository name. Repository name may contain only alpha, numeric, dash, dot or underscore characters "
    "and cannot start or end by period.";

/// The name of a repository about to be made (created, imported, renamed to): at least one
/// character, each an ASCII letter or digit, '-', '.', '_' or a letter, digit or combining mark
/// of another script, no '.' at either end (the console's rule; kNewRepositoryNameRule when it is
/// broken), and everything CheckRepositoryName asks.
std::string CheckNewRepositoryName(std::string_view name);

/// A path inside a repository: "/" or "" for the root, else folder names separated by "/"
/// (a leading and a trailing "/" allowed). Each name must be non-empty, not "." or "..", free of
/// control characters and "\", and the whole valid UTF-8 of at most kMaxRepositoryPath bytes.
std::string CheckRepositoryPath(std::string_view path);

/// The canonical form of a checked path: "/" for the root, else "/a/b" (no trailing "/").
std::string CanonicalRepositoryPath(std::string_view path);

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

} // namespace provider::svn
