#pragma once

// The background job and replication services: the tessaro-service program, one process per
// service, with its pid file in $ROOT/run/<name>.pid.

#include "provider/core/context.h"
#include "provider/services/service_names.h"
#include "provider/services/web_service.h"

#include <filesystem>

namespace provider {

/// The tessaro-service program: $TESSARO_SERVICE_PROGRAM, else next to the running program,
/// else where the build put it.
std::filesystem::path ServiceProgram();

ServiceStatus DaemonServiceStatus(const ProviderContext& context, ServiceId id);
/// Starts the service's process and waits until it has written its pid file or ended.
void StartDaemonService(const ProviderContext& context, ServiceId id);
void StopDaemonService(const ProviderContext& context, ServiceId id);

} // namespace provider
