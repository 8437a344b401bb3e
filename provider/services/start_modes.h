#pragma once

// The start mode of each service (2 automatic, 3 manual, 4 disabled), kept in the server
// configuration key under Services\<name>.

#include "provider/services/service_names.h"

#include <cstdint>

namespace provider {

/// The stored start mode, or manual when none was stored: a fresh root (a test's, or one a
/// daemon was started for on demand) starts no server on its own until an administrator makes
/// a service automatic.
std::uint32_t ReadStartMode(ServiceId id);

/// Stores a start mode; throws ProviderError for a value other than 2, 3 or 4 (parameter
/// `parameter`) or when the registry cannot be written.
void WriteStartMode(ServiceId id, std::uint32_t mode, const char* parameter = "StartMode");

} // namespace provider
