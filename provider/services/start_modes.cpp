/*
 * Reads and changes start modes through the active service manager. Also keeps a registry copy of
 * each service's start mode, plus a per-root flag noting that the copies were handed to systemd's
 * units. Each service has its own subkey under the configuration key's Services key. Reads treat a
 * missing or unreadable value as absent; writes throw ProviderError carrying the Win32 error.
 */
#include "provider/services/start_modes.h"

#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/services/service_manager.h"

#include <string>

namespace provider {

namespace {

// Set once systemd's units were given the stored start modes.
constexpr char kCarriedValue[] = "StartModesOnUnits";

std::string ServicesKey() { return std::string(kServerConfigurationKey) + "\\Services"; }

// For example, the web server's key is the configuration key followed by \Services\TessaroServer.
std::string ServiceKey(ServiceId id) { return ServicesKey() + "\\" + ServiceName(id); }

} // namespace

std::uint32_t ReadStartMode(ServiceId id) { return ActiveServiceManager().StartMode(id); }

void WriteStartMode(ServiceId id, std::uint32_t mode, const char* parameter) {
    // Only 2 through 4 pass. A mode of 0, 1 or 5 throws before the service manager is touched, and
    // `parameter` is named as the bad argument.
    if (mode < kStartAutomatic || mode > kStartDisabled) {
        throw ProviderError::InvalidParameter(parameter, "The start mode " + std::to_string(mode) +
                                                             " is not valid; use 2 (automatic), 3 (manual) or 4 (disabled).");
    }
    ActiveServiceManager().SetStartMode(id, mode);
}

std::optional<std::uint32_t> FindStoredStartMode(ServiceId id) {
    using namespace platform::registry;
    Key key;
    std::uint32_t mode = 0;
    // A stored value outside 2..4 counts as none stored, the same as a missing key or value.
    if (Key::Open(Hive::LocalMachine, ServiceKey(id), Access::Read, key) == ERROR_SUCCESS &&
        key.GetDword("StartMode", mode) == ERROR_SUCCESS && mode >= kStartAutomatic && mode <= kStartDisabled) {
        return mode;
    }
    return std::nullopt;
}

// This makes the absence of a stored value indistinguishable from a stored manual mode. Callers
// that must tell them apart use FindStoredStartMode.
std::uint32_t ReadStoredStartMode(ServiceId id) { return FindStoredStartMode(id).value_or(kStartManual); }

bool StoredStartModesCarried() {
    using namespace platform::registry;
    Key key;
    std::uint32_t carried = 0;
    return Key::Open(Hive::LocalMachine, ServicesKey(), Access::Read, key) == ERROR_SUCCESS &&
           key.GetDword(kCarriedValue, carried) == ERROR_SUCCESS && carried != 0;
}

void NoteStoredStartModesCarried() {
    using namespace platform::registry;
    Key key;
    std::uint32_t error = Key::Create(Hive::LocalMachine, ServicesKey(), Access::ReadWrite, key);
    // The flag is written as 1; StoredStartModesCarried accepts any non-zero value.
    if (error == ERROR_SUCCESS) error = key.SetDword(kCarriedValue, 1);
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The registry cannot be written.",
                            "HKEY_LOCAL_MACHINE\\" + ServicesKey() + ": Win32 error " + std::to_string(error));
    }
}

void WriteStoredStartMode(ServiceId id, std::uint32_t mode) {
    using namespace platform::registry;
    Key key;
    // There is no range check here, so the value is written as given. FindStoredStartMode later
    // ignores anything outside 2..4.
    std::uint32_t error = Key::Create(Hive::LocalMachine, ServiceKey(id), Access::ReadWrite, key);
    if (error == ERROR_SUCCESS) error = key.SetDword("StartMode", mode);
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The start mode cannot be written to the registry.",
                            "HKEY_LOCAL_MACHINE\\" + ServiceKey(id) + ": Win32 error " + std::to_string(error));
    }
}

} // namespace provider
