#pragma once

// Hot copies of a repository of this server (for backups and imports). A repository the web server's account can change is copied
// by that account (repository_worker.h), never by root. The copy is made in a folder of that
// account's own beside the repository (libsvn's SQLite opens the copy's rep-cache by its real
// path, which must therefore be one that account can walk), then moved into the provider's work
// folder and made the provider's alone (owner root, nobody else may write), walking without
// following links, so nothing the account planted or still holds open can change what is read.

#include "provider/handlers/work_folder.h"
#include "provider/svn/repository.h"

#include <filesystem>

namespace provider {

/// Copies `repository` (in the root that `work` lives in) to work.Repository(). Throws
/// svn::Failure from libsvn and ProviderError for the file system.
void HotCopyServed(const std::filesystem::path& repository, WorkFolder& work, const svn::Progress& progress);

} // namespace provider
