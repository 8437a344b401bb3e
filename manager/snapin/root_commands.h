#pragma once

// The server root's commands as plain rules: which service operations Start, Stop and Restart
// queue for a state snapshot, which commands are enabled, and which action a start-page link
// asks for.

#include "manager/snapin/service_state_dlg.h"
#include "manager/snapin/start_page.h"

#include <cstdint>
#include <string>
#include <vector>

namespace root_commands {

// Menu and toolbar command ids; each is also the string-table id of its status-bar text.
inline constexpr std::int32_t kStart = 32786;
inline constexpr std::int32_t kStop = 32788;
inline constexpr std::int32_t kRestart = 32789;
inline constexpr std::int32_t kStartCommandPrompt = 32791;
inline constexpr std::int32_t kProperties = 32796;
inline constexpr std::int32_t kConnectToComputer = 32808;
inline constexpr std::int32_t kStartPowerShell = 32816;

// Menu resources of the root, and its toolbars.
inline constexpr int kStandaloneMenu = 201;
inline constexpr int kExtensionMenu = 104;
inline constexpr int kPropertiesToolbar = 216;
inline constexpr int kServiceToolbar = 211;
inline constexpr int kShellToolbar = 283;

/// Start: the HTTP service when it can start; the HALYX service and the present job service
/// when not disabled and they can start.
std::vector<ServiceOperation> StartQueue(const RootState& state);
/// Stop: each of HTTP, HALYX and the present job service that can stop.
std::vector<ServiceOperation> StopQueue(const RootState& state);
/// Restart: stop HTTP, stop and start HALYX, stop and start the present job service, start HTTP
/// (stops only when the service can stop, starts of HALYX and jobs only when not disabled).
std::vector<ServiceOperation> RestartQueue(const RootState& state);

/// Whether the root's command is enabled for `state`: Start when connected and something can
/// start; Stop and Restart when connected and something can stop; Properties when connected;
/// any other command always.
bool IsEnabled(std::int32_t commandId, const RootState& state);

/// What a link of the start page asks for.
enum class Link {
    None, ///< not ours: the view navigates
    Browse,
    CreateUser,
    CreateGroup,
    CreateRepository,
    ImportRepository,
    ProvideFeedback,
    SubscribeForUpdates,
    VersionInfo,
    OpenEventViewer,
    ConfigureLogging,
    ConfigureAuth,
    ServerUpdate,
    ConnectToComputer,
    EnableHalyxService,
    External, ///< another http or https address: the default browser
};

/// The command addresses compare whole and without regard to case.
Link ParseLink(const std::string& url);

} // namespace root_commands
