#pragma once

// Control of the server's three services ("TessaroServer", the web server; "tsrojobsvc",
// background jobs; "halyxsvc", replication) for the rest of the provider.

#include "provider/core/context.h"
#include "provider/services/service_names.h"
#include "provider/services/web_service.h"

#include <filesystem>
#include <string_view>

namespace provider {

/// True when the named service is running (or starting). Unknown names are not running.
bool IsServiceRunning(const ProviderContext& context, std::string_view serviceName);

/// Regenerates the web server's configuration from the current settings, accounts and
/// certificate and, when the web server runs, makes it serve the new configuration. Throws
/// ProviderError when the new configuration is refused; the running server is then untouched.
void ApplyWebConfiguration(const ProviderContext& context);

/// Gives a repository that is about to appear under the repositories root the serving layout
/// (ApplyServingLayout), as the root's adjust-permissions setting does for the existing ones.
/// `repository` lies in a folder no other account can change. Nothing to do when the server
/// runs as the provider's own user.
void ShareRepositoryWithWebServer(const ProviderContext& context, const std::filesystem::path& repository);

/// ServiceState (1 stopped, 2 start pending, 3 stop pending, 4 running) and the ExitCode of a
/// start that failed or a process that died (0 otherwise).
ServiceStatus QueryService(const ProviderContext& context, ServiceId id);

// Start, stop and restart. Each waits (a few seconds at most) until the service has reached
// its state or failed; a failure to start that shows only once the process runs is reported
// through QueryService's ExitCode, not thrown. Starting a disabled service throws.
void StartService(const ProviderContext& context, ServiceId id);
void StopService(const ProviderContext& context, ServiceId id);
void RestartService(const ProviderContext& context, ServiceId id);

/// Starts every service whose start mode is automatic and that is not running; failures go
/// to the log. The daemon calls it once it serves.
void StartAutomaticServices(const ProviderContext& context);

} // namespace provider
