#pragma once

// The errors of network folders as the console shows them: errno values of libsmbclient turned
// into ProviderErrors with a sentence for the user (naming the share or file, never the
// credential), the URL and errno in Details, and the backup-destination probable reason.

#include "provider/backup/smb_path.h"

#include <string>

namespace provider::backup {

/// For a failure to reach the share of `path` at all: the server cannot be reached, the logon or
/// the share is refused, or the share does not exist.
[[noreturn]] void ThrowShareError(int error, const SmbPath& path, bool withCredential);

/// For a failure of `action` ("read", "write", "create the folder", ...) on `path` once its share
/// was reached.
[[noreturn]] void ThrowFileError(int error, const std::string& action, const SmbPath& path);

} // namespace provider::backup
