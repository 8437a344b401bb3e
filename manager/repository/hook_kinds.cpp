/*
 * Keeps one table of label, group and description per hook kind, indexed by the provider's kind
 * number. Lookups answer from this table and give a fixed fallback for any number out of range.
 * HookGroupTitle maps groups to headings without using the table. New hooks always start from an
 * empty template, whatever their kind.
 */
#include "manager/repository/hook_kinds.h"

namespace {

// One row of the kind table. Both strings are static literals, so the rows can live in a constexpr
// array indexed directly by kind.
struct HookKindInfo {
    // Row text on the hooks page and caption of the hook editor.
    const char* label;
    HookGroup group;
    // Multi-line text whose tabs line the argument names up in columns when drawn with the editor
    // label's tab stops. Every line ends with a line feed, and the editor counts these to size its
    // label.
    const char* description;
};

// Indexed by kind.
constexpr std::array<HookKindInfo, kHookKindCount> kKinds = {{
    {"Post-commit hook", HookGroup::Commit,
     "The post-commit hook is invoked after a commit. Subversion runs\n"
     "this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] REV\t\t(the number of the revision just committed)\n"
     "  [3] TXN-NAME\t\t(the name of the transaction that has been just committed)\n"},
    {"Post-lock hook", HookGroup::Locks,
     "The post-lock hook is run after a path is locked. Subversion runs this hook\n"
     "with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] USER\t\t(the user who created the lock)\n"
     "  [STDIN] PATHS\t\t** the list of locked paths, formatted one per line and passed via STDIN\n"},
    {"Post-revision property change hook", HookGroup::RevisionPropertyChange,
     "The post-revprop-change hook is invoked after a revision property has been\n"
     "added, modified or deleted. Subversion runs this hook with the following\n"
     "ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] REV\t\t(the revision that was tweaked)\n"
     "  [3] USER\t\t(the username of the person tweaking the property)\n"
     "  [4] PROPNAME\t\t(the property that was changed)\n"
     "  [5] ACTION\t\t(the property was 'A'dded, 'M'odified, or 'D'eleted)\n"
     "  [STDIN] PROPVAL\t** the old property value is passed via STDIN.\n"},
    {"Post-unlock hook", HookGroup::Locks,
     "The post-unlock hook runs after a path is unlocked. Subversion runs\n"
     "this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] USER\t\t(the user who destroyed the lock)\n"
     "  [STDIN] PATHS\t\t** the list of unlocked paths, formatted one per line and passed via STDIN\n"},
    {"Pre-commit hook", HookGroup::Commit,
     "The pre-commit hook is invoked before a Subversion txn is committed.\n"
     "Subversion runs this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] TXN-NAME\t\t(the name of the txn about to be committed)\n"
     "  [STDIN] LOCK-TOKENS\t** the lock tokens are passed via STDIN\n"},
    {"Pre-lock hook", HookGroup::Locks,
     "The pre-lock hook is invoked before an exclusive lock is created. Subversion\n"
     "runs this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] PATH\t\t(the path in the repository about to be locked)\n"
     "  [3] USER\t\t(the user creating the lock)\n"
     "  [4] COMMENT\t\t(the comment specified for the lock)\n"
     "  [5] STEAL\t\t('1' if lock is going to be stolen and '0' otherwise)\n"},
    {"Pre-revision property change hook", HookGroup::RevisionPropertyChange,
     "The pre-revprop-change hook is invoked before a revision property is added, modified or deleted.\n"
     "Subversion runs this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] REV\t\t(the revision being tweaked)\n"
     "  [3] USER\t\t(the username of the person tweaking the property)\n"
     "  [4] PROPNAME\t\t(the property being set on the revision)\n"
     "  [5] ACTION\t\t(the property is being 'A'dded, 'M'odified, or 'D'eleted)\n"
     "  [STDIN] PROPVAL\t** the new property value is passed via STDIN.\n"},
    {"Pre-unlock hook", HookGroup::Locks,
     "The pre-unlock hook is invoked before an exclusive lock is destroyed.\n"
     "Subversion runs this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] PATH\t\t(the path in the repository about to be unlocked)\n"
     "  [3] USER\t\t(the user destroying the lock)\n"
     "  [4] TOKEN\t\t(the lock token to be destroyed)\n"
     "  [5] BREAK-UNLOCK\t('1' if the user is breaking the lock and '0' otherwise)\n"},
    {"Start commit hook", HookGroup::Commit,
     "The start-commit hook is invoked immediately after a txn is created in the process of doing\n"
     "a commit. Subversion runs this hook with the following ordered arguments:\n"
     "  [1] REPOS-PATH\t(the path to this repository)\n"
     "  [2] USER\t\t(the authenticated user attempting to commit)\n"
     "  [3] CAPABILITIES\t(the colon-separated list of client capabilities)\n"
     "  [4] TXN-NAME\t\t(the name of the transaction about to be committed)\n"},
}};

} // namespace

// Kinds are unsigned, so one comparison rejects every bad value: 9 or any larger number gives an
// empty label instead of reading past the table.
std::string HookLabel(std::uint32_t kind) { return kind < kHookKindCount ? kKinds[kind].label : ""; }

// Same bounds check as HookLabel. The empty fallback gives the editor a description with no lines.
std::string HookDescription(std::uint32_t kind) { return kind < kHookKindCount ? kKinds[kind].description : ""; }

// An unknown kind falls back to Commit, so a caller that indexes headings by group still gets a
// valid group.
HookGroup HookGroupOf(std::uint32_t kind) { return kind < kHookKindCount ? kKinds[kind].group : HookGroup::Commit; }

// Every enumerator is handled. Commit breaks out to the shared return below, which also covers any
// value outside the enumeration, such as static_cast<HookGroup>(0).
std::string HookGroupTitle(HookGroup group) {
    switch (group) {
    case HookGroup::Locks: return "Locks";
    case HookGroup::RevisionPropertyChange: return "Revision property change";
    case HookGroup::Commit: break;
    }
    return "Commit";
}

// The parameter is unnamed because no kind has a template of its own. The editor therefore opens
// empty for any hook that does not exist yet.
std::string NewHookTemplate(std::uint32_t) { return {}; }
