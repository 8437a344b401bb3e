#pragma once

// The web service ("TessaroServer"): the root's own Apache httpd instance.

#include "provider/core/context.h"
#include "provider/services/service_names.h"
#include "provider/web/httpd_config.h"
#include "provider/web/web_settings.h"

#include <cstdint>
#include <mutex>

namespace provider {

/// Held while the settings are read or changed and the configuration generated from them is
/// installed, so that a configuration never lags behind the stored settings.
std::recursive_mutex& WebConfigurationMutex();

/// The setup the configuration of `settings` is generated from.
WebServerSetup WebSetup(const ProviderContext& context, const WebSettings& settings);

/// Generates the configuration of `settings`, has httpd test it and only then makes it the
/// configuration file. Throws ProviderError when it is refused; the file is then untouched.
void InstallWebConfiguration(const ProviderContext& context, const WebSettings& settings);

/// Installs the configuration of the stored settings and readies the folders the server writes
/// to, as a start does before it runs httpd. Throws ProviderError when httpd refuses it.
void PrepareWebServer(const ProviderContext& context);

/// Notes where the server's start and error logs end now, for WebStartFailure.
void MarkWebServerStart(const ProviderContext& context);
/// The exit code that tells why a server started after the last MarkWebServerStart ended, from
/// what it logged since (an address in use, one not available, a port it may not bind; else
/// kExitServiceSpecificError).
std::uint32_t WebStartFailure(const ProviderContext& context);

ServiceStatus WebServiceStatus(const ProviderContext& context);

/// Starts the server on the stored settings and waits until it serves or has ended (ExitCode
/// then tells why). Does nothing when it runs.
void StartWebService(const ProviderContext& context);
/// Stops the server gracefully (ending it when it does not stop in time).
void StopWebService(const ProviderContext& context);
/// Installs the configuration of the stored settings and makes a running server reread it.
void ReloadWebService(const ProviderContext& context);
/// Restarts the server on the stored settings: a running server rereads its configuration
/// (gracefully: requests in progress finish) and is waited for; a stopped one is started. A
/// refused configuration throws and leaves the running server untouched.
void RestartWebService(const ProviderContext& context);

} // namespace provider
