#pragma once

// The texts of a repository's Details page. Lines are separated by CR LF with a blank line
// between facts; fields are separated from their values by a tab.

#include "manager/client/remote_records.h"

#include <string>

/// What the Details page shows while the size is being computed.
extern const char* const kRepositorySizePendingText;

/// The storage facts of `info` that are present: path, UUID, filesystem type (always; "unavailable"
/// without a type), format, compression, sharding, logical addressing and revisions.
std::string RepositoryInformationText(const RemoteRepositoryInfo& info);

/// Size and size on disk with their exact byte counts, and the number of files and folders.
std::string RepositorySizeText(const RepositoryStorageStats& stats);

/// The warning shown in place of the size when it cannot be computed; `reason` is the failure's
/// message.
std::string RepositorySizeFailureText(const std::string& reason);
