#pragma once

// The authentication checker (tessaro-authcheck) that runs next to the web server while it
// serves system accounts: started before httpd, stopped with it, and run as root when the
// provider is root (then only the web server's workers and root may ask it).

#include "provider/core/context.h"
#include "provider/web/web_settings.h"

#include <filesystem>

namespace provider {

/// Registry value of the server configuration key (DWORD, default 0): when not 0, system
/// accounts (root and uids below UID_MIN of /etc/login.defs) may log in to the web server. The
/// checker reads it on every request.
inline constexpr char kAllowSystemAccountLoginsValue[] = "AllowSystemAccountLogins";

/// Where the checker listens: ROOT/run/auth/checker.sock.
std::filesystem::path AuthCheckerSocket(const RootLayout& layout);

/// Makes the checker's state fit `settings`: running while they authenticate system accounts,
/// stopped otherwise. Throws ProviderError when it cannot be started.
void SyncAuthChecker(const ProviderContext& context, const WebSettings& settings);

/// Stops the checker when it runs.
void StopAuthChecker(const ProviderContext& context);

} // namespace provider
