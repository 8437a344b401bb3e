#pragma once

// Unix groups in the authorization file are expanded to their members when the file is
// written, so a change of the group database alone does not reach the web server. The
// refresher compares the file with what the account store would write now and rewrites it
// (through the store, atomically, in one transaction with every other change of the accounts)
// when they differ. The authentication checker runs it periodically while the web server
// runs; the web service runs it once when it starts.

#include "provider/core/database.h"

#include <filesystem>

namespace provider::auth {

/// Rewrites the account files of `conf` when the authorization file differs from what the
/// store would write now. True when they were rewritten. Throws ProviderError when they
/// cannot be written.
bool RefreshUnixGroups(Database& db, const std::filesystem::path& conf);

} // namespace provider::auth
