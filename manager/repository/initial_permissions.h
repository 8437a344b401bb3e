#pragma once

// The initial access rules a wizard offers for a new repository's root, and how a summary lists
// them.

#include "manager/client/remote_records.h"

#include <string>
#include <vector>

class CModel;

/// All Subversion users (the Everyone account) with Read / Write.
RemoteAccessRule EveryoneReadWrite();
/// The console user's own system account, by its security identifier, with Read / Write.
RemoteAccessRule CurrentUserReadWrite();
/// The console user's account as "DOMAIN\user" (the bare name when it has no domain; the
/// identifier when this computer cannot name it).
std::string CurrentUserAccountName();

/// One line "- NAME (LEVEL)\r\n" per rule, the account named as the Security page names it
/// (system accounts through `model`), or "- No permissions\r\n" for no rules.
std::string PermissionSummaryLines(CModel& model, const std::vector<RemoteAccessRule>& rules);
