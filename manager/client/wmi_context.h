#pragma once

// Named string values that travel with an asynchronous method call, for example the activity
// identifier under "ActivityId".

#include "platform/wmi/services.h"

#include <string>

class WMIContext {
public:
    /// An empty context.
    WMIContext() = default;

    /// Sets (or replaces) a value. A name that is not an identifier or a value that is not UTF-8
    /// raises ComException(WBEM_E_INVALID_PARAMETER) "Cannot set value '%s'" with the name.
    void SetValue(const std::string& name, const std::string& value);

    /// The values, as the call carries them.
    const platform::wmi::CallContext& GetValues() const { return values_; }

private:
    platform::wmi::CallContext values_;
};
