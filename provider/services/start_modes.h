#pragma once

// The start mode of each service (2 automatic, 3 manual, 4 disabled). Where the provider
// supervises the services it is kept in the server configuration key under Services\<name>;
// where systemd runs them it is the enablement of their units (service_manager.h).

#include "provider/services/service_names.h"

#include <cstdint>
#include <optional>

namespace provider {

/// The start mode from the active service manager. Throws ProviderError when it cannot be read.
std::uint32_t ReadStartMode(ServiceId id);

/// Changes the start mode through the active service manager; throws ProviderError for a value
/// other than 2, 3 or 4 (parameter `parameter`) or when it cannot be changed (it then stays).
void WriteStartMode(ServiceId id, std::uint32_t mode, const char* parameter = "StartMode");

/// The stored start mode, or manual when none was stored: a fresh root (a test's, or one a
/// daemon was started for on demand) starts no server on its own until an administrator makes
/// a service automatic.
std::uint32_t ReadStoredStartMode(ServiceId id);

/// Stores a start mode (2, 3 or 4); throws ProviderError when the registry cannot be written.
void WriteStoredStartMode(ServiceId id, std::uint32_t mode);

/// The start mode stored for `id`, or nothing when none was.
std::optional<std::uint32_t> FindStoredStartMode(ServiceId id);

/// Whether systemd's units were given the stored start modes already (once per root, the first
/// time systemd runs its services), and noting that they were.
bool StoredStartModesCarried();
void NoteStoredStartModesCarried();

} // namespace provider
