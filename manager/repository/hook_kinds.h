#pragma once

// The nine Subversion hook kinds as the provider numbers them (the `Kind` of GetHook, SetHook and
// DeleteHook), with the texts the hooks page and the hook editor show for them.

#include <array>
#include <cstdint>
#include <string>

/// Number of hook kinds; kinds are 0 to kHookKindCount - 1.
inline constexpr std::uint32_t kHookKindCount = 9;

/// The list groups of the hooks page, in the order they are shown.
enum class HookGroup : int { Commit = 1, Locks = 2, RevisionPropertyChange = 3 };

/// The kinds in the order the hooks page lists them: start-commit, pre-commit, post-commit,
/// pre-lock, post-lock, pre-unlock, post-unlock, pre-revprop-change, post-revprop-change.
inline constexpr std::array<std::uint32_t, kHookKindCount> kHookDisplayOrder = {8, 4, 0, 5, 1, 7, 3, 6, 2};

/// The row text and editor caption of `kind` ("Pre-commit hook"); empty for a kind outside 0-8.
std::string HookLabel(std::uint32_t kind);
/// The text shown above the editor: the arguments Subversion passes, one line each, every line
/// ended by a line feed; empty for a kind outside 0-8.
std::string HookDescription(std::uint32_t kind);
/// The group of `kind`; Commit for a kind outside 0-8.
HookGroup HookGroupOf(std::uint32_t kind);
/// The heading of a group ("Commit", "Locks", "Revision property change").
std::string HookGroupTitle(HookGroup group);
/// The text offered when a kind that has no hook is edited (the same, empty, for every kind).
std::string NewHookTemplate(std::uint32_t kind);
