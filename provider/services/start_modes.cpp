#include "provider/services/start_modes.h"

#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/services/service_manager.h"

#include <string>

namespace provider {

namespace {

std::string ServiceKey(ServiceId id) { return std::string(kServerConfigurationKey) + "\\Services\\" + ServiceName(id); }

} // namespace

std::uint32_t ReadStartMode(ServiceId id) { return ActiveServiceManager().StartMode(id); }

void WriteStartMode(ServiceId id, std::uint32_t mode, const char* parameter) {
    if (mode < kStartAutomatic || mode > kStartDisabled) {
        throw ProviderError::InvalidParameter(parameter, "The start mode " + std::to_string(mode) +
                                                             " is not valid; use 2 (automatic), 3 (manual) or 4 (disabled).");
    }
    ActiveServiceManager().SetStartMode(id, mode);
}

std::uint32_t ReadStoredStartMode(ServiceId id) {
    using namespace platform::registry;
    Key key;
    std::uint32_t mode = 0;
    if (Key::Open(Hive::LocalMachine, ServiceKey(id), Access::Read, key) == ERROR_SUCCESS &&
        key.GetDword("StartMode", mode) == ERROR_SUCCESS && mode >= kStartAutomatic && mode <= kStartDisabled) {
        return mode;
    }
    return kStartManual;
}

void WriteStoredStartMode(ServiceId id, std::uint32_t mode) {
    using namespace platform::registry;
    Key key;
    std::uint32_t error = Key::Create(Hive::LocalMachine, ServiceKey(id), Access::ReadWrite, key);
    if (error == ERROR_SUCCESS) error = key.SetDword("StartMode", mode);
    if (error != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(error), "The start mode cannot be written to the registry.",
                            "HKEY_LOCAL_MACHINE\\" + ServiceKey(id) + ": Win32 error " + std::to_string(error));
    }
}

} // namespace provider
