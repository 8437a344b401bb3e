#pragma once

// The server's three services, their instance names and the numbers callers see for their
// states and start modes (as Windows numbers them).

#include "platform/base/win32_error.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace provider {

enum class ServiceId { Web, Jobs, Halyx };

/// What a service reports: its state (kServiceStopped ... kServiceRunning) and the exit code of
/// a start that failed or a process that died (0 otherwise).
struct ServiceStatus {
    std::uint32_t state = 1;
    std::uint32_t exitCode = 0;
};

inline constexpr char kWebServiceName[] = "TessaroServer";
inline constexpr char kJobServiceName[] = "tsrojobsvc";
inline constexpr char kHalyxServiceName[] = "halyxsvc";

inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;

inline constexpr std::uint32_t kStartAutomatic = 2;
inline constexpr std::uint32_t kStartManual = 3;
inline constexpr std::uint32_t kStartDisabled = 4;

// Exit codes a failed service reports (Win32 and Windows Sockets numbers).
inline constexpr std::uint32_t kExitServiceSpecificError = ERROR_SERVICE_SPECIFIC_ERROR;
inline constexpr std::uint32_t kExitServiceDisabled = ERROR_SERVICE_DISABLED;
inline constexpr std::uint32_t kExitAccessDenied = WSAEACCES;
inline constexpr std::uint32_t kExitAddressInUse = WSAEADDRINUSE;
inline constexpr std::uint32_t kExitAddressNotAvailable = WSAEADDRNOTAVAIL;
inline constexpr std::uint32_t kExitServiceRequestTimeout = 1053;  // ERROR_SERVICE_REQUEST_TIMEOUT
inline constexpr std::uint32_t kExitServiceDoesNotExist = 1060;    // ERROR_SERVICE_DOES_NOT_EXIST
inline constexpr std::uint32_t kExitProcessAborted = 1067;         // ERROR_PROCESS_ABORTED

/// The systemd unit of the authentication checker that runs next to the web server's unit
/// while it serves system accounts.
inline constexpr char kAuthCheckerUnit[] = "tessaro-authcheck.service";

const char* ServiceName(ServiceId id);
/// The systemd unit that runs the service for the system-wide server root.
const char* UnitName(ServiceId id);
/// The provider class whose instance the service is.
const char* ServiceClass(ServiceId id);
/// The service of an instance name (case-insensitive), or nothing.
std::optional<ServiceId> FindService(std::string_view name);

} // namespace provider
