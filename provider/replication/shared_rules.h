#pragma once

// The shared authorization set (set 1) of a master travels to its slaves with the revisions:
// the master keeps it as a property of revision 0, which svnsync copies like any revision
// property, and each slave adopts it as its own set 1. A slave's local set (2) stays its own.

#include "provider/auth/account_store.h"
#include "provider/core/repository_worker.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::replication {

inline constexpr char kSharedRulesProperty[] = "tessaro:shared-rules";

/// Rules by repository path.
using SharedRules = std::map<std::string, std::vector<auth::AccessRule>>;

std::string EncodeSharedRules(const SharedRules& rules);
/// Nothing for a text that is not a well-formed encoding (bounded: at most 100,000 rules).
std::optional<SharedRules> DecodeSharedRules(std::string_view text);

/// The master's set 1 of `repository`, written into revision 0 of its folder as `identity` (the
/// web server's account serves the folder, see core/repository_worker.h). Throws svn::Failure.
void PublishSharedRules(auth::AccountStore& store, const std::string& repository, const std::filesystem::path& folder,
                        const std::optional<AccountIdentity>& identity);

/// PublishSharedRules as this server does it: through the web server's account when the provider
/// runs as root. Throws ProviderError(WBEM_E_FAILED) saying that the slaves miss the change.
void PublishSharedRulesOfServer(auth::AccountStore& store, const std::string& repository,
                                const std::filesystem::path& folder);

/// Makes the slave's set 1 of `repository` what its master published (read from revision 0 of
/// `folder`; a slave's folder is not writable by the web server's account). Rules for users and
/// groups this server does not have are left out: their descriptions ("user 'x' at /trunk") are
/// returned. Nothing changes when the master published nothing or the text cannot be read.
std::vector<std::string> AdoptSharedRules(auth::AccountStore& store, const std::string& repository,
                                          const std::filesystem::path& folder);

} // namespace provider::replication
